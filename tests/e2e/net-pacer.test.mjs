// How the page paces its requests in the real window, against a server that is slow or answers
// nothing: with the most tokens a list holds and every answer 10 s late none is given up; after an
// outage with many refreshes asked for, a send's review opens at once; a lock drops the reads the
// locked session still had waiting. Prints the figures it measures.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startNetwork, tenTokens } from "./lib/testnet.mjs";
import { createWallet, openWallet } from "./lib/wallet.mjs";
import { checksumAddress } from "../../tools/testnet/server.mjs";

const PASSWORD = "pacer 42 tests";
const CONNECTED = "Testnet · chain 79791";
const TIMEOUT_TEXT = "no answer within 15 seconds";
const B = checksumAddress("c".repeat(128));
let app;
let h;
let tn;
let A;

const connected = async () =>
  (await h.text("netName")) === CONNECTED && (await h.exec("return document.getElementById('netDot').className")) === "dot ok";
const shownTexts = () => h.exec("return ['sendErr', 'tokInfo', 'histInfo', 'netName', 'mErr'].map((id) => document.getElementById(id).textContent)");
// Requests the page cut off itself: every abort of a fetch it made (an honest server's answers
// are never cut for their size or status). And when each JSON-RPC message went out; those of a
// send's review (asked by its fee or chain check) also carry when they were asked.
const watchFetches = () =>
  h.exec(`if (!window.__cuts) {
    window.__cuts = [];
    window.__sent = [];
    const f = window.fetch;
    window.fetch = (url, init = {}) => {
      init.signal?.addEventListener("abort", () => window.__cuts.push(String(url)));
      try {
        const m = JSON.parse(init.body);
        window.__sent.push({ at: Date.now(), id: m.id, what: m.method, asked: init.reviewAsked });
      } catch {}
      return f(url, init);
    };
    const sf = serverFetch;
    serverFetch = (path, init = {}, ...rest) =>
      sf(path, /feeParams|liveChainId/.test(new Error().stack) ? { ...init, reviewAsked: Date.now() } : init, ...rest);
  }`);
const cuts = () => h.exec("return window.__cuts.length");
const reviewBusy = () => h.exec("return document.getElementById('btnReview').disabled");
async function startReview() {
  await h.setValue("#sendTo", B);
  await h.setValue("#sendAmt", "0.1");
  await h.click("#btnReview");
}
async function closeReview() {
  if (await h.visible("modal")) await h.click("#mCancel");
  await h.until(async () => !(await h.visible("modal")) && !(await reviewBusy()), "the review to end", 60000);
}
// Until no request the server took without answering is still open.
const noneHeld = (why) => h.until(() => tn.net.held === 0, why + ": the held requests cut off", 40000);

before(async () => {
  tn = await startNetwork();
  ({ app, h } = await openWallet());
  ({ address: A } = await createWallet(app, PASSWORD));
  tn.net.fund(A, 10n ** 18n);
  await h.until(async () => (await connected()) && (await h.text("bal")) === "1", "the header and the balance", 30000);
  await watchFetches();
});
after(async () => {
  await app?.close();
  await tn?.stop();
});

test("ten tokens and every answer 10 s late: no request is given up, the balances and a review come through", async () => {
  const list = await tenTokens(tn, h, A, "slow");
  const cut0 = await cuts();
  const given0 = tn.net.givenUp.length;
  const served0 = tn.net.requests.length;
  const t0 = Date.now();
  tn.net.delayMs = 10000;
  try {
    // A pass due now, with refreshes as the timer starts them while earlier ones still wait, and
    // a send's review.
    await h.exec("state.tokAt = 0; refresh(); refresh(); refresh()");
    await startReview();
    await h.until(async () => (await h.visible("modal")) || !(await reviewBusy()), "the review's outcome", 120000);
    const reviewMs = Date.now() - t0;
    const opened = await h.visible("modal");
    await closeReview();
    let passing = false;
    await h.until(async () => (passing ||= await h.exec("return !!tokPass")) && (await h.exec("return !tokPass")), "the token pass to end", 180000);
    const texts = await shownTexts();
    console.log(
      `figure: 10 tokens, answers 10 s late, over ${((Date.now() - t0) / 1000).toFixed(0)} s: ` +
        `${(await cuts()) - cut0} requests given up by the page, ${tn.net.givenUp.length - given0} cut at the server, ` +
        `${tn.net.requests.length - served0} served; review ${opened ? "opened" : "failed"} after ${reviewMs} ms; texts ${JSON.stringify(texts)}`,
    );
    assert.equal((await cuts()) - cut0, 0, "requests given up by the page");
    assert.deepEqual(tn.net.givenUp.slice(given0), [], "requests cut before their answer");
    assert.ok(opened, "the review's confirmation opened: " + texts[0]);
    assert.ok(!texts.some((x) => x.includes(TIMEOUT_TEXT)), "no time-limit text: " + JSON.stringify(texts));
    assert.equal(texts[1], "", "every token balance read");
    const rows = await h.exec("return [...document.querySelectorAll('#tokens > li .amt')].map((e) => e.textContent)");
    assert.deepEqual(rows.slice(1), ["1", "2", "3", "4", "5", "6", "7", "8", "9"]);
  } finally {
    tn.net.delayMs = 0;
  }
  // Back to one token for the rest.
  await h.exec("localStorage.setItem('dvrl.tokens.79791', arguments[0]); renderTokens()", [JSON.stringify(list.slice(0, 1))]);
});

test("after an outage with hundreds of reads asked for, the first review opens at once", async () => {
  await h.until(async () => !(await h.exec("return !!tokPass || historyLoading !== null")), "the last test's reads to end", 60000);
  tn.net.silent = true;
  try {
    // Refreshes as a long outage asks for them (every 6 s, each with its three reads), faster.
    for (let i = 0; i < 100; i++) await h.exec("refresh()");
    await h.until(() => tn.net.held > 0, "the server to hold requests");
  } finally {
    tn.net.silent = false;
  }
  const t0 = Date.now();
  await startReview();
  await h.until(async () => (await h.visible("modal")) || !(await reviewBusy()), "the review's outcome", 120000);
  const ms = Date.now() - t0;
  const opened = await h.visible("modal");
  console.log(`figure: first review after 100 refreshes (300 reads) asked for in an outage: ${opened ? "confirmation" : `"${await h.text("sendErr")}"`} after ${ms} ms`);
  await closeReview();
  assert.ok(opened, "the confirmation opened: " + (await h.text("sendErr")));
  // Not a time bound but the order that makes it short: while a request of the review waited in
  // the page, no read asked for during the outage (its JSON-RPC id is older) went out.
  const sent = await h.exec("return window.__sent");
  const review = sent.filter((r) => r.asked >= t0);
  assert.ok(review.some((r) => r.what === "vez_estimateGas"), "the review's gas estimate went out");
  const ahead = review.flatMap((r) =>
    sent.filter((o) => typeof o.id === "number" && o.id < t0 && o.at > r.asked && o.at < r.at).map((o) => `${o.what} ahead of ${r.what}`),
  );
  assert.deepEqual(ahead, [], "reads of the outage sent while the review's waited");
  await noneHeld("after the outage");
});

test("a lock drops the reads its session still had waiting: none reach the server after the next unlock", async () => {
  await noneHeld("before");
  tn.net.silent = true;
  let locked;
  try {
    for (let i = 0; i < 20; i++) await h.exec("refresh(); state.tokAt = 0; refreshTokens(false)");
    await h.until(() => tn.net.held > 0, "the server to hold requests");
    locked = Date.now();
    await h.click("#btnLock");
    await h.shown("vUnlock");
    await h.setValue("#unlockPw", PASSWORD);
    await h.click("#btnUnlock");
    await h.shown("vMain");
  } finally {
    tn.net.silent = false;
  }
  const back = Date.now();
  // The old session's requests that went out meanwhile end at their time limit; anything still
  // waiting behind them would go out before the new session's own reads.
  await noneHeld("the old session's");
  const freed = Date.now();
  const late = () => tn.net.requests.filter((r) => r.at >= back && typeof r.id === "number" && r.id < locked);
  await h.until(
    () => tn.net.requests.some((r) => r.at >= freed && r.what === "vez_getBalance" && r.id >= locked),
    "a read of the new session after the old ones ended",
    30000,
  );
  console.log(`figure: reads of the locked session that reached the server after the unlock: ${late().length}`);
  assert.deepEqual(late().map((r) => r.what), []);
  await h.until(async () => (await h.text("bal")) === "1", "the new session's balance", 20000);
});
