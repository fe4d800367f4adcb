// The page's requests to the wallet server in the real window, against a server that answers
// badly: cacheable answers and 301s that must not pin anything (also across a restart with an
// earlier cache folder), routes that never answer, a configuration body that never ends, and the
// server's own limit of requests a second with the most tokens a list holds. Prints the web
// process's memory with the endless body.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { launchApp } from "./lib/app.mjs";
import { startNetwork, tenTokens } from "./lib/testnet.mjs";
import { createWallet, openWallet, pageHelpers, reloadPage } from "./lib/wallet.mjs";
import { checksumAddress, hostileAnswers, PAGE_ORIGIN } from "../../tools/testnet/server.mjs";

const PASSWORD = "transport 42 tests";
const CONNECTED = "Testnet · chain 79791";
let app;
let h;
let tn;
let A;
const B = checksumAddress("b".repeat(128));

const dot = () => h.exec("return document.getElementById('netDot').className");
const connected = async () => (await h.text("netName")) === CONNECTED && (await dot()) === "dot ok";
const honest = () => {
  tn.net.hostile = hostileAnswers();
  tn.net.minVersion = "";
};
// The page's own re-read of the configuration, as the web view's "online" event starts it (a
// reload would revalidate what the web view holds).
const online = () => h.exec("window.dispatchEvent(new Event('online'))");
const since = (t0, what) => tn.net.requests.filter((r) => r.at >= t0 && r.what === what).length;
// What a page of an earlier release did: a fetch in the default cache mode.
const plainFetch = (a, route) =>
  a.session.executeAsync(
    `const done = arguments[arguments.length - 1];
     fetch(Platform.api(arguments[0])).then((r) => r.text()).then(done, (e) => done("failed: " + e));`,
    [route],
  );

before(async () => {
  tn = await startNetwork();
  ({ app, h } = await openWallet());
  ({ address: A } = await createWallet(app, PASSWORD));
  await h.until(connected, "the header to show the network", 30000);
});
after(async () => {
  await app?.close();
  await tn?.stop();
});

// The tests that need the open wallet come first: every reload below locks it.
test("history that never answers: one load at a time, it fails in time, and a send's review still gets its fee", async () => {
  honest();
  tn.net.fund(A, 10n ** 18n);
  tn.net.hostile = hostileAnswers({ hang: ["api/history"] });
  // Refreshes as the timer starts them, faster than it would.
  for (let i = 0; i < 8; i++) await h.exec("refresh()");
  await h.until(() => tn.net.held > 0, "a history request held");
  for (let i = 0; i < 8; i++) await h.exec("refresh()");
  const held = tn.net.held;
  const t0 = Date.now();
  await h.setValue("#sendTo", B);
  await h.setValue("#sendAmt", "0.1");
  await h.click("#btnReview");
  await h.until(() => h.visible("modal"), "the send's confirmation", 20000).finally(async () =>
    console.log(`figure: history requests held ${held}; review: ${(await h.visible("modal")) ? "confirmation after " + (Date.now() - t0) + " ms" : `the button still says "${await h.text("btnReview")}" after ${Date.now() - t0} ms`}`),
  );
  await h.click("#mCancel");
  await h.until(async () => !(await h.visible("modal")), "the dialog to close");
  assert.equal(held, 1, "history requests left waiting");
  await h.until(async () => (await h.text("histInfo")) === "Could not load history.", "the history's failure", 30000);
  honest();
});

test("ten tokens: passes, refreshes and a review stay within the server's limit of requests a second", async () => {
  honest();
  assert.equal(tn.net.rateLimit, 10, "the test network limits like the real server");
  const list = await tenTokens(tn, h, A, "rate");
  const refused = () => tn.net.refused.filter((r) => r.client === "origin " + PAGE_ORIGIN).length;
  const before = refused();
  for (let round = 0; round < 3; round++) {
    const t0 = Date.now();
    // A pass due at a refresh, as every 30 s, with a send's review started meanwhile.
    await h.exec("state.tokAt = 0; refresh()");
    await h.setValue("#sendTo", B);
    await h.setValue("#sendAmt", "0.1");
    await h.click("#btnReview");
    await h.until(async () => since(t0, "vez_call") >= 10 && (await h.visible("modal")), "the pass and the review, round " + round, 30000).catch(async (e) => {
      const t1 = tn.net.requests[0].at;
      console.log(tn.net.requests.filter((r) => r.at >= t0 - 2000).map((r) => r.what + "@" + (r.at - t0)).join(" "));
      console.log("refused at", tn.net.refused.map((r) => r.at - t0).join(" "));
      throw new Error(`${e.message}: ${since(t0, "vez_call")} reads, send error "${await h.text("sendErr")}", ${refused() - before} refused`);
    });
    await h.click("#mCancel");
    await h.until(async () => !(await h.visible("modal")), "the dialog to close");
    await h.until(async () => !(await h.text("tokInfo")) && (await h.exec("return !tokPass")), "the pass to end", 20000).catch(() => {});
    assert.equal(await h.text("tokInfo"), "", "round " + round + ": every balance read");
  }
  if (refused() - before) {
    const t0 = tn.net.refused[0].at;
    console.log(tn.net.requests.filter((r) => r.at >= t0 - 3000 && r.at < t0 + 2000).map((r) => r.what + "@" + (r.at - t0)).join(" "));
    console.log("refused at", tn.net.refused.map((r) => r.what + "@" + (r.at - t0)).join(" "));
  }
  assert.equal(refused() - before, 0, "requests refused with 429");
  const rows = await h.exec("return [...document.querySelectorAll('#tokens > li .amt')].map((e) => e.textContent)");
  assert.deepEqual(rows.slice(1), ["1", "2", "3", "4", "5", "6", "7", "8", "9"]);
});

test("a cacheable answer or a 301 pins nothing: the next load asks the server again", async () => {
  honest();
  const cases = [
    {
      name: "api/config cacheable for a year",
      hostile: { cacheable: ["api/config", "api/history"] },
      minVersion: "9.9.9",
      shows: async () => h.visible("outdated"),
    },
    {
      name: "api/config moved for good to an address where nothing answers",
      hostile: { moved: { "api/config": "http://127.0.0.1:9/api/config" } },
      shows: async () => (await h.text("netName")).startsWith("Cannot reach node: "),
    },
  ];
  for (const c of cases) {
    tn.net.hostile = hostileAnswers(c.hostile);
    tn.net.minVersion = c.minVersion ?? "";
    await online();
    await h.until(c.shows, c.name + ": the page sees the answer", 20000);
    assert.notEqual(await plainFetch(app, "api/config"), "", c.name);
    honest();
    const t0 = Date.now();
    await online();
    await h.until(async () => (await connected()) && !(await h.visible("outdated")), c.name + ": the honest answer", 20000);
    assert.ok(since(t0, "api/config") >= 1, c.name + ": the server was asked");
  }
});

test("an answer pinned in the cache folder of an earlier release is not used after a restart", async () => {
  tn.net.hostile = hostileAnswers({ cacheable: ["api/config"] });
  tn.net.minVersion = "9.9.9";
  // The two programs' pages share one origin, which the server counts as one client: beside the
  // ten-token wallet of this file's window, the new window's first load could be refused.
  const rate = tn.net.rateLimit;
  tn.net.rateLimit = 0;
  const first = await launchApp();
  let firstOpen = true;
  const copy = fs.mkdtempSync(path.join(os.tmpdir(), "dvrl-e2e-cache-"));
  let second;
  try {
    await first.ready();
    const p1 = pageHelpers(first);
    await p1.until(() => p1.visible("outdated"), "the first run's outdated banner", 20000).catch(async (e) => {
      throw new Error(`${e.message}; its header "${await p1.text("netName").catch(() => "?")}"`);
    });
    assert.match(await plainFetch(first, "api/config"), /9\.9\.9/);
    // Whatever the web view keeps on disk once it has written it.
    const cacheDir = first.env.XDG_CACHE_HOME;
    const records = () => {
      try {
        return fs.readdirSync(cacheDir, { recursive: true }).filter((f) => f.includes("Records")).length > 0;
      } catch {
        return false;
      }
    };
    await p1.until(records, "a disk cache record", 3000).catch(() => {});
    fs.cpSync(cacheDir, copy, { recursive: true });
    firstOpen = false;
    await first.close();
    honest();
    second = await launchApp({ env: { XDG_CACHE_HOME: copy } });
    await second.ready();
    const p2 = pageHelpers(second);
    await p2.until(async () => (await p2.text("netName")) === CONNECTED, "the second run's header", 20000);
    assert.equal(await p2.visible("outdated"), false, "the pinned minimum version is gone");
    assert.doesNotMatch(await plainFetch(second, "api/config"), /9\.9\.9/, "not even a plain fetch gets the old answer");
  } finally {
    // A program left open would hold the file until its time-out.
    if (firstOpen) await first.close().catch(() => {});
    await second?.close();
    fs.rmSync(copy, { recursive: true, force: true });
    tn.net.rateLimit = rate;
    honest();
  }
});

test("a configuration or chain id that never comes fails the header with a time limit", async () => {
  for (const route of ["api/config", "vez_chainId"]) {
    tn.net.hostile = hostileAnswers({ hang: [route] });
    await reloadPage(app);
    await h.until(async () => (await h.text("netName")) === "Cannot reach node: no answer within 15 seconds", route, 30000);
    assert.equal(await dot(), "dot bad", route);
    honest();
  }
  await reloadPage(app);
  await h.until(connected, "the header back", 20000);
});

// The resident memory of the window's web process, in MB.
function webProcessMB(a) {
  for (const pid of fs.readdirSync("/proc").filter((p) => /^\d+$/.test(p))) {
    try {
      const cmd = fs.readFileSync(`/proc/${pid}/cmdline`, "utf8");
      if (!cmd.includes("WebKitWebProcess")) continue;
      if (!fs.readFileSync(`/proc/${pid}/environ`, "utf8").includes("HOME=" + a.env.HOME + "\0")) continue;
      const rss = /VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, "utf8"));
      return rss ? Number(rss[1]) / 1024 : NaN;
    } catch {
      // gone meanwhile
    }
  }
  return NaN;
}

test("a configuration body that never ends is cut off at the answer bound; the web process stays put", async () => {
  honest();
  const rss0 = webProcessMB(app);
  tn.net.hostile = hostileAnswers({ endless: ["api/config"] });
  let peak = rss0;
  try {
    await reloadPage(app);
    await h.until(
      async () => {
        peak = Math.max(peak, webProcessMB(app));
        return (await h.text("netName")) === "Cannot reach node: answer larger than 8 MB";
      },
      "the header's failure",
      30000,
    );
  } finally {
    console.log(`figure: web process with an endless configuration body: ${rss0.toFixed(0)} MB before, ${peak.toFixed(0)} MB at most`);
    honest();
  }
  await reloadPage(app);
  await h.until(connected, "the header back", 20000);
});
