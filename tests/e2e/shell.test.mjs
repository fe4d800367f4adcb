// The real program in its window: the embedded page under its policy, page IPC with the
// allow-list, and the single-instance guard.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import crypto from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import { launchApp, programPath, runProgram } from "./lib/app.mjs";
import { waitFor } from "./lib/webdriver.mjs";
import { mainWindows, windowsTitled } from "./lib/x11.mjs";

let app;
before(async () => {
  app = await launchApp();
  await app.ready();
});
after(async () => {
  await app?.close();
});

const fetchInPage = (path) =>
  app.session.executeAsync(
    `const done = arguments[1];
     fetch(arguments[0]).then(async (r) => done({ status: r.status,
       headers: Object.fromEntries(r.headers.entries()), body: await r.text() }),
       (e) => done({ error: String(e) }));`,
    [path],
  );

test("one window titled Dovrelaine Wallet, 560 x 900, showing the embedded page", async () => {
  assert.equal(await app.session.url(), "dvrl://localhost/index.html");
  assert.equal(await app.session.title(), "Dovrelaine Wallet (DVRL)");
  assert.equal((await app.session.windowHandles()).length, 1);
  const rect = await app.session.windowRect();
  assert.deepEqual([rect.width, rect.height], [560, 900]);
  const wins = await mainWindows(app.env);
  assert.equal(wins.length, 1);
  // Setup made the per-user data directory, private to the user.
  const dataDir = path.join(app.env.XDG_DATA_HOME, "example.dovrelaine");
  assert.equal(fs.statSync(dataDir).mode & 0o777, 0o700);
  // The bridge is there and the page knows it runs on the desktop.
  assert.equal(await app.session.execute("return Platform.desktop && Platform.version"), "0.1.11");
});

test("the window never gets smaller than 380 x 600", async () => {
  const rect = await app.session.setWindowRect({ width: 200, height: 200 });
  assert.ok(rect.width >= 380 && rect.height >= 600, JSON.stringify(rect));
  await app.session.setWindowRect({ width: 560, height: 900 });
});

test("index.html carries the policy with the hashes of the five scripts", async () => {
  const page = await fetchInPage("/index.html");
  assert.equal(page.status, 200);
  assert.equal(page.headers["content-type"], "text/html");
  assert.equal(page.headers["x-content-type-options"], "nosniff");
  const csp = page.headers["content-security-policy"];
  const scripts = [...page.body.matchAll(/<script src="([^"]+)"/g)].map((m) => m[1]);
  assert.deepEqual(scripts, ["dvrl.js", "i18n.js", "desktop-config.js", "platform.js", "app.js"]);
  const hashes = [];
  for (const s of scripts) {
    const r = await fetchInPage("/" + s);
    if (r.status !== 200) continue; // a build without the core has no dvrl.js
    assert.equal(r.headers["content-type"], "text/javascript");
    hashes.push(`'sha256-${crypto.createHash("sha256").update(r.body, "utf8").digest("base64")}'`);
  }
  assert.ok(hashes.length >= 4);
  assert.ok(
    csp.includes(`script-src 'self' 'wasm-unsafe-eval' ${hashes.join(" ")}; style-src 'self'`),
    csp,
  );
  for (const d of ["object-src 'none'", "base-uri 'none'", "form-action 'none'", "frame-src 'none'"]) {
    assert.ok(csp.includes(d), d);
  }
});

test("inline script, eval, frames, form posts and foreign fetches are blocked", async () => {
  const result = await app.session.executeAsync(`
    const done = arguments[0];
    const violations = [];
    document.addEventListener("securitypolicyviolation", (e) => violations.push(e.violatedDirective));
    const s = document.createElement("script");
    s.textContent = "window.__inlineRan = true;";
    document.head.appendChild(s);
    let evalResult;
    try { evalResult = String(eval("1 + 1")); } catch (e) { evalResult = e.name; }
    const frame = document.createElement("iframe");
    frame.src = "dvrl://localhost/index.html";
    document.body.appendChild(frame);
    const form = document.createElement("form");
    form.action = "https://dovrelaine.example/submit";
    document.body.appendChild(form);
    form.submit();
    fetch("http://127.0.0.1:9/").catch(() => {}).finally(() =>
      setTimeout(() => done({ inline: window.__inlineRan === true, evalResult, violations }), 200));
  `);
  assert.equal(result.inline, false);
  assert.equal(result.evalResult, "EvalError");
  assert.ok(result.violations.some((v) => v.startsWith("script-src")), result.violations.join());
  for (const d of ["connect-src", "frame-src", "form-action"]) {
    assert.ok(result.violations.some((v) => v.startsWith(d)), `${d}: ${result.violations.join()}`);
  }
  assert.equal(await app.session.url(), "dvrl://localhost/index.html");
});

test("the core module is served as application/wasm", async (t) => {
  const r = await app.session.executeAsync(`
    const done = arguments[0];
    fetch("dvrl.wasm").then((r) => done({ status: r.status, type: r.headers.get("content-type") }));`);
  if (r.status === 404) return t.skip("this build has no signing core (DVRL_WASM_DIR unset)");
  assert.deepEqual(r, { status: 200, type: "application/wasm" });
  // With the right type the page compiles from the stream, not through its fallback.
  await waitFor(() => app.session.execute("return document.documentElement.dataset.core"), {
    message: "the core to load",
  });
  assert.equal(await app.session.execute("return state.coreVia"), "stream");
});

test("page commands answer a value or an error text through IPC", async () => {
  assert.deepEqual(await app.invoke("update_available", {}), { ok: true, value: null });
  const missing = await app.invoke("ks_save", { lang: "en" });
  assert.equal(missing.ok, false);
  assert.match(missing.error, /'json'.*ks_save/);
  const typed = await app.invoke("copy_secret", { text: 12 });
  assert.equal(typed.ok, false);
  assert.match(typed.error, /'text'.*copy_secret.*number/);
  // Arguments that JSON cannot carry fail at once instead of leaving the page waiting.
  const odd = await app.session.executeAsync(`
    const done = arguments[0];
    const loop = {}; loop.self = loop;
    window.__DVRL_SHELL__.invoke("ks_save", { json: loop }).then(
      () => done("answered"), (e) => done("rejected: " + e));`);
  assert.match(odd, /^rejected: .*(circular|cyclic)/i);
});

test("commands outside the allow-list are refused", async () => {
  for (const cmd of ["KS_LOAD", "plugin:dialog|open", "open_url", ""]) {
    const r = await app.invoke(cmd, {});
    assert.deepEqual(r, { ok: false, error: `command ${cmd} is not allowed` });
  }
  // Posting past the bridge (without its key) reaches no command.
  const direct = await app.session.executeAsync(`
    const done = arguments[0];
    window.webkit.messageHandlers.dvrl.postMessage(JSON.stringify({ cmd: "ks_load", args: {} }))
      .then((v) => done("answered " + v), (e) => done("refused " + (e.message ?? e)));`);
  assert.match(direct, /^refused/);
});

test("a second start hands over and exits 0; one window stays", async () => {
  // Take the input focus away from the window, so that the second start has to bring it back.
  const root = /Window id: (0x[0-9a-f]+)/.exec(
    execFileSync("xwininfo", ["-root"], { env: app.env, encoding: "utf8" }))[1];
  execFileSync("xdotool", ["windowfocus", root], { env: app.env });
  await waitFor(async () => !(await app.session.execute("return document.hasFocus()")), {
    message: "the window to lose the focus",
  });
  const second = await runProgram(programPath(), ["--some", "argument"], app.env, { timeout: 10000 });
  assert.equal(second.code, 0, second.stderr);
  assert.ok(second.ms < 3000, `took ${second.ms} ms`);
  assert.equal((await app.session.windowHandles()).length, 1);
  assert.equal(await app.session.url(), "dvrl://localhost/index.html");
  assert.equal(windowsTitled("Dovrelaine Wallet", app.env).length, 1);
  await waitFor(() => app.session.execute("return document.hasFocus()"), {
    message: "the window to have the focus",
  });
});
