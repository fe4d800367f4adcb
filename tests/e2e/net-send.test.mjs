// Sending DVRL in the real window against the local test network, with the page's own code and
// the real core: the header before and after the network comes up, every refusal of a send in its
// order, Max, a node's refusal and a lost connection, the confirmation, the pending row, the
// history row once mined and the balances on both sides; a submission answered late or never, and
// the may-have-been-sent warning while it waits, across a lock, a reload, a restart and a killed
// web process. Prints the figures it measures.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { webProcesses } from "./lib/app.mjs";
import { startNetwork } from "./lib/testnet.mjs";
import { KEY, addressOfSeed, createWallet, openWallet, reloadPage } from "./lib/wallet.mjs";
import { sleep, waitFor } from "./lib/webdriver.mjs";
import { mainWindows } from "./lib/x11.mjs";
import { xInput } from "./lib/xinput.mjs";
import { TOKENS } from "../../tools/testnet/server.mjs";

// The card's status after a submission whose outcome never came back.
const MAY_HAVE_GONE = "The transaction may have been sent: no clear answer came back. Look for it in the list below before sending again.";

// What another program puts into the primary selection.
const MARK = "mark of another program";

const P = 10n ** 18n;
const PASSWORD = "correct horse 42";
const SEED_B = "0x010000" + "5eed".repeat(24);
let app;
let h;
let tn; // the test network, once started
let A; // the open wallet's address
let B; // the recipient's
let sessionLost = false; // the driver's session ended with a killed web process

const hist = () => h.exec("return [...document.querySelectorAll('#hist li')].map((li) => li.textContent)");
const pendingKey = () => "dvrl.pending.79791." + A.toLowerCase();
const pendingList = async () => JSON.parse((await h.exec("return localStorage.getItem(arguments[0])", [pendingKey()])) || "[]");
const connected = async (label = "Testnet · chain 79791") =>
  (await h.text("netName")) === label && (await h.exec("return document.getElementById('netDot').className")) === "dot ok";

// Fills the send card, presses Review and waits for its outcome: the error line's text, or ""
// when the confirmation opened.
async function review(to, amount) {
  await h.setValue("#sendTo", to);
  await h.setValue("#sendAmt", amount);
  await h.click("#btnReview");
  await h.until(async () => (await h.visible("modal")) || !(await h.exec("return document.getElementById('btnReview').disabled")), "the review to end");
  return h.visible("modal").then(async (open) => (open ? "" : h.text("sendErr")));
}
const closeDialog = async () => {
  await h.click("#mCancel");
  await h.until(async () => !(await h.visible("modal")) && !(await h.exec("return document.getElementById('btnReview').disabled")), "the review to end");
};
// The page's own re-read of the configuration, as the web view's "online" event starts it.
const online = () => h.exec("window.dispatchEvent(new Event('online'))");

before(async () => {
  ({ app, h } = await openWallet());
  B = await addressOfSeed(app, SEED_B);
});
after(async () => {
  // Without its session the program is no longer told to end: it is stopped.
  if (sessionLost) process.kill(app.pid, "SIGTERM");
  await app?.close();
  await tn?.stop();
});

test("without the network: the header says so, a send is refused; the network coming up recovers without a reload", async () => {
  ({ address: A } = await createWallet(app, PASSWORD));
  await h.until(async () => (await h.text("netName")).startsWith("Cannot reach node: "), "the header's failure");
  assert.equal(await h.exec("return document.getElementById('netDot').className"), "dot bad");
  assert.ok(await h.visible("offline"), "a failed configuration request shows the offline banner");
  assert.equal(await h.text("offline"), "You are offline. Balance, history and sending need an Internet connection.");
  assert.equal(await review(B, "1"), "Cannot reach node: ");

  tn = await startNetwork();
  tn.net.fund(A, 10n * P);
  tn.net.mine();
  await h.until(connected, "the header to show the network", 30000);
  assert.ok(!(await h.visible("offline")), "the offline banner goes");
  await h.until(async () => (await h.text("bal")) === "10", "the balance");
  const height = await h.text("netHeight");
  assert.match(height, /^block \d+$/);
  tn.net.mine();
  await h.until(async () => (await h.text("netHeight")) !== height, "the height to move", 15000);
  assert.equal(await h.exec("return getComputedStyle(document.getElementById('netDot')).backgroundColor"), "rgb(43, 184, 201)");
  assert.deepEqual(await hist(), ["No transactions yet."]);
  assert.ok(await h.visible("lnkFaucet"), "the faucet link");
});

test("figure: requests per refresh cycle", async () => {
  await h.exec(`window.__reqs = []; const f = window.__origFetch ??= window.fetch;
    window.fetch = (url, init) => { window.__reqs.push([performance.now(), String(url), init && init.body ? JSON.parse(init.body).method : "GET"]); return f(url, init); };`);
  const served = tn.net.requests.length;
  await sleep(12500);
  const reqs = await h.exec("window.fetch = window.__origFetch; return window.__reqs");
  const atServer = tn.net.requests.slice(served).map((r) => r.what);
  const cycles = reqs.filter((r) => r[2] === "vez_blockNumber").length;
  assert.ok(cycles >= 2, `${cycles} refreshes in 12.5 s`);
  const perCycle = reqs.length / cycles;
  console.log(`figure: ${reqs.length} requests in ${cycles} refresh cycles = ${perCycle} per cycle: ${[...new Set(reqs.map((r) => r[2] === "GET" ? r[1].replace(/\?.*/, "") : r[2]))].join(", ")}; the server logged ${atServer.length} in the same span: ${atServer.join(" ")}`);
  assert.equal(perCycle, 4, "three node reads and one history request");
});

test("every refusal of a send, in the order of its checks, with its exact text", async () => {
  const cases = [
    ["Q1234", "1", null, "Invalid recipient address. DVRL addresses start with Q followed by 128 hex characters."],
    [" Q" + A.slice(1).toLowerCase() + "\n", "1", null, "That is your own address."],
    [B, "1e3", null, "Amount must be digits with one decimal point, e.g. 12.5"],
    [B, "1,000.5", null, "Amount must be digits with one decimal point, e.g. 12.5"],
    [B, "0.0", null, "Invalid amount."],
    [B, "0.0000000000000000001", null, "At most 18 decimal places."],
    [B, "1", "outdated", "This app version is too old for the network. Download the latest version from dovrelaine.example before sending."],
    [B, "1", "node chain", "The node changed chain ID; stopping for safety."],
    [B, "1", "gas", "The network asked for an unusually large fee. Not sending for safety."],
    [B, "1", "base fee", "The network asked for an unusually large fee. Not sending for safety."],
    [B, "10", null, "Insufficient balance (need 10.000063 DVRL including the maximum fee)."],
  ];
  for (const [to, amount, setup, want] of cases) {
    if (setup === "outdated") {
      tn.net.minVersion = "0.1.12";
      await online();
      await h.shown("outdated");
    } else if (setup === "node chain") {
      tn.net.nodeChainId = 79793n;
    } else if (setup === "gas") {
      tn.net.gasOverride = 200001n;
    } else if (setup === "base fee") {
      tn.net.baseFee = 30_000_000_000_000n; // 21000 × (2 × base + tip) is above 1 DVRL
      tn.net.mine();
    }
    assert.equal(await review(to, amount), want, `${to.trim().slice(0, 8)} ${amount} ${setup ?? ""}`);
    if (setup === "outdated") {
      tn.net.minVersion = "";
      await online();
      await h.until(async () => !(await h.visible("outdated")), "the outdated banner to go");
    } else if (setup === "node chain") {
      tn.net.nodeChainId = null;
      await online();
      await h.until(connected, "the header to recover");
    } else if (setup === "gas") {
      tn.net.gasOverride = null;
    } else if (setup === "base fee") {
      tn.net.baseFee = 1_000_000_000n;
      tn.net.mine();
    }
  }
  // The edges pass: exactly 200000 gas, and a maximum fee of exactly 1 DVRL.
  tn.net.gasOverride = 200000n;
  assert.equal(await review(B, "1"), "");
  assert.equal(await h.exec("return document.querySelector('#mBody p.warn').textContent"), "Warning: the fee is unusually high compared with the amount. Check before confirming.");
  await closeDialog();
  tn.net.gasOverride = null;
  assert.equal(await h.exec("return document.getElementById('sendErr').textContent"), "");
});

test("Max fills the balance less the maximum fee", async () => {
  await h.setValue("#sendTo", B);
  await h.setValue("#sendAmt", "");
  await h.click("#btnMax");
  await h.until(async () => (await h.exec("return document.getElementById('sendAmt').value")) !== "", "Max");
  // 10 DVRL less 21000 gas × (2 × 1 gwei + 1 gwei)
  assert.equal(await h.exec("return document.getElementById('sendAmt').value"), "9.999937");
});

test("a node's refusal removes the pending entry; a lost connection after signing keeps it and closes the dialog", async () => {
  tn.net.refuseNext = "replacement transaction underpriced";
  assert.equal(await review(B, "1"), "");
  await h.click("#mOk");
  await h.until(async () => (await h.text("mErr")) !== "", "the refusal");
  assert.equal(await h.text("mErr"), "replacement transaction underpriced");
  assert.equal(await h.text("mOk"), "Sign and send");
  assert.deepEqual(await pendingList(), []);
  assert.equal(tn.net.pool.length, 0);
  await closeDialog();
  // A message without a single break point wraps in the dialog instead of widening the page.
  tn.net.refuseNext = "x".repeat(3000);
  assert.equal(await review(B, "1"), "");
  await h.click("#mOk");
  await h.until(async () => (await h.text("mErr")) !== "", "the long refusal");
  const fits = () => h.exec("const d = document.documentElement; return d.scrollWidth <= d.clientWidth");
  assert.equal(await fits(), true);
  await closeDialog();
  // The same in the header's node failure line and under the send card.
  const saved = await h.text("netName");
  await h.exec("for (const id of ['netName', 'sendErr']) document.getElementById(id).textContent = 'x'.repeat(3000)");
  assert.equal(await fits(), true);
  await h.exec("document.getElementById('netName').textContent = arguments[0]; document.getElementById('sendErr').textContent = ''", [saved]);

  assert.equal(await review(B, "2"), "");
  await tn.stop();
  await h.click("#mOk");
  // The web view's failure cannot tell whether the request got out: the send may have gone.
  await h.until(async () => !(await h.visible("modal")), "the dialog to close");
  assert.equal(await h.text("feeInfo"), MAY_HAVE_GONE);
  const kept = await pendingList();
  assert.equal(kept.length, 1);
  // Marked, beside its members, as a send that may have gone.
  assert.deepEqual(Object.keys(kept[0]), ["hash", "from", "to", "value", "time", "unsure"]);
  assert.deepEqual([kept[0].from, kept[0].to, kept[0].value, kept[0].unsure], [A, B, "0x1bc16d674ec80000", true]);
  await h.until(async () => !(await h.exec("return document.getElementById('btnReview').disabled")), "the review to end");
  assert.equal(await h.text("sendErr"), "");
  // The node is gone: the dot turns red, the history says so and still shows the entry.
  await h.until(async () => (await h.exec("return document.getElementById('netDot').className")) === "dot bad", "the red dot", 15000);
  // A history load cut by the stop may fail before the entry exists; the one after the send shows it.
  await h.until(
    async () => (await h.text("histInfo")) === "Could not load history." && /^Sent to Q.{9}….{8}Waiting for a block−2 DVRL$/.test((await hist())[0]),
    "the history failure, with the entry",
    15000,
  );
  assert.equal(await h.text("bal"), "10", "the balance stays");

  await tn.restart();
  await h.until(async () => (await h.exec("return document.getElementById('netDot').className")) === "dot ok", "the dot to recover", 15000);
  await h.until(async () => (await h.text("histInfo")) === "", "the history to load again", 15000);
  assert.equal((await pendingList()).length, 1, "never received, so it waits for the hour");
});

test("a send: confirmation rows, Sign and send from the keyboard, pending row, history row, exact balances", async () => {
  await h.exec("localStorage.removeItem(arguments[0])", [pendingKey()]);
  await h.until(async () => !(await hist()).some((r) => r.includes("Waiting for a block")), "the old entry's row to go", 15000);
  assert.equal(await review(B, "1.5"), "");
  const rows = await h.exec("return [...document.querySelectorAll('#mBody > *')].map((n) => n.textContent)");
  assert.deepEqual(rows, [
    "NetworkTestnet (chain 79791)",
    "AssetDVRL (native coin)",
    "To" + B,
    "Amount1.5 DVRL",
    "Max fee0.000063 DVRL",
    "Sent transactions cannot be cancelled. Double-check the address.",
  ]);
  assert.equal(await h.text("mTitle"), "Confirm send");
  assert.equal(await h.text("btnReview"), "Estimating fee…");
  const before = tn.net.balanceOf(A);

  // To the OK button by Tab, then Enter.
  let guard = 0;
  while ((await h.focused()) !== "mOk" && guard++ < 6) await h.press(KEY.Tab);
  assert.equal(await h.focused(), "mOk");
  await h.exec("window.__t0 = performance.now()");
  await h.press(KEY.Enter);
  await h.until(async () => (await hist())[0]?.includes("Waiting for a block"), "the pending row", 15000);
  const ms = await h.exec("return performance.now() - window.__t0");
  console.log(`figure: ${Math.round(ms)} ms from Sign and send to the pending row`);
  await h.until(async () => !(await h.visible("modal")), "the dialog to close", 15000);
  assert.equal(await h.text("feeInfo"), "Sent. The transaction should be in a block within 6 to 12 seconds.");
  assert.deepEqual(await h.exec("return [document.getElementById('sendTo').value, document.getElementById('sendAmt').value]"), ["", ""]);
  assert.equal(await h.text("btnReview"), "Review transaction");

  const tx = tn.net.received.at(-1);
  assert.equal(tx.verified, true, "the ML-DSA-87 signature was verified");
  assert.deepEqual([tx.from.toLowerCase(), tx.to.toLowerCase(), tx.value, tx.chainId, tx.gas], [A.toLowerCase(), B.toLowerCase(), 15n * P / 10n, 79791n, 21000n]);
  assert.equal(tx.nonce, 0n);
  assert.equal((await pendingList())[0].hash, tx.hash);

  tn.net.mine();
  await h.until(async () => /^Sent to .*Block \d+ · .*−1\.5 DVRL$/.test((await hist())[0] || ""), "the history row", 15000);
  assert.deepEqual(await pendingList(), []);
  const fee = tn.net.feeCharged(tx.hash);
  assert.equal(fee, 21000n * 2_000_000_000n);
  assert.equal(tn.net.balanceOf(B), 15n * P / 10n, "the recipient gets exactly the amount");
  assert.equal(tn.net.balanceOf(A), before - 15n * P / 10n - fee, "the sender pays the amount and the fee charged");
  await h.until(async () => (await h.text("bal")) === "8.499958", "the balance to fall", 15000);
  assert.equal(await h.exec("return document.querySelector('#hist li').classList.contains('link')"), true);
});

async function unlockAgain() {
  await h.shown("vUnlock");
  await h.setValue("#unlockPw", PASSWORD);
  await h.click("#btnUnlock");
  await h.shown("vMain");
}

test("a lock while the review reads the fees: after unlocking, no confirmation and no message appear", async () => {
  await h.setValue("#sendTo", B);
  await h.setValue("#sendAmt", "0.2");
  const received = tn.net.received.length;
  tn.net.delayMs = 2500; // each of the review's three rounds of reads outlasts the lock and the unlock
  await h.click("#btnReview");
  await sleep(300);
  await h.click("#btnLock");
  await unlockAgain();
  await h.until(async () => (await h.visible("modal")) || !(await h.exec("return document.getElementById('btnReview').disabled")), "the review to end", 20000);
  tn.net.delayMs = 0;
  await sleep(500);
  assert.equal(await h.visible("modal"), false, "no confirmation of the send started before the lock");
  assert.equal(await h.text("sendErr"), "");
  assert.equal(tn.net.received.length, received);
});

test("a refusal that comes back after the automatic lock removes the pending entry", async () => {
  assert.equal(await review(B, "0.3"), "");
  tn.net.refuseNext = "nonce too low";
  tn.net.delayMs = 2000;
  await h.click("#mOk");
  await h.until(async () => (await pendingList()).length === 1, "the entry before the submission", 15000);
  await h.exec("lockWallet()"); // what the idle timer runs
  await h.until(async () => (await pendingList()).length === 0, "the refusal to remove the entry", 15000);
  tn.net.delayMs = 0;
  await unlockAgain();
  await h.until(async () => (await h.text("histInfo")) === "" && (await hist()).length > 0, "the history", 15000);
  assert.ok(!(await hist()).some((r) => r.includes("Waiting for a block")), "no row waits for a refused transaction");
});

// A submission the node takes at once but answers late, or never: the page waits up to 60 s for
// it and never offers the same send again; one intended transfer is one transfer at the node.
const UNSURE_WARNING = "A transaction that may have been sent is still waiting for a block. Check the list below before sending again.";
const warnings = () => h.exec("return [...document.querySelectorAll('#mBody p.warn')].map((p) => p.textContent)");
let unanswered; // the never-answered send: the transfers and the recipient's balance before it
// Presses OK and waits for the dialog to close or to show a failure: what the user then sees.
async function signAndSend() {
  await h.exec("window.__t0 = performance.now()");
  await h.click("#mOk");
  await h.until(async () => !(await h.visible("modal")) || (await h.text("mErr")) !== "", "the submission's outcome", 90000);
  const ms = Math.round(await h.exec("return performance.now() - window.__t0"));
  const open = await h.visible("modal");
  return { ms, seen: open ? "dialog: " + (await h.text("mErr")) : "card: " + (await h.text("feeInfo")) };
}

test("a submission answered after 20 s ends as sent; the node holds one transfer", async () => {
  const received = tn.net.received.length;
  const before = tn.net.balanceOf(B);
  tn.net.late.set("vez_sendRawTransaction", 20000);
  try {
    assert.equal(await review(B, "1"), "");
    const { ms, seen } = await signAndSend();
    console.log(`figure: answered after 20 s: after ${ms} ms the ${seen}; ${tn.net.received.length - received} transfer(s) at the node`);
    assert.equal(seen, "card: Sent. The transaction should be in a block within 6 to 12 seconds.");
    assert.ok(ms >= 20000, `${ms} ms`);
  } finally {
    tn.net.late.clear();
  }
  assert.equal(tn.net.received.length - received, 1);
  tn.net.mine();
  await h.until(async () => !(await hist()).some((r) => r.includes("Waiting for a block")), "the row to be mined", 15000);
  assert.equal(tn.net.balanceOf(B) - before, P);
});

// The asset chosen on the send card: "" for DVRL, else a token's contract.
const pickAsset = (asset) => h.click(`#sendAsset option[value="${asset}"]`);

// From OK until the node's answer, the send counts as may-have-been-sent: what closed the dialog
// meanwhile (Cancel, a lock) does not hide it from the next confirmation, native or token.
test("a submission whose answer is held: after Cancel, and after Cancel, Lock and unlock, every confirmation warns until the answer", async () => {
  const TOKEN_WARNING = "Token name and symbol are set by whoever created the contract. Check the contract address above.";
  const cases = [
    // [what the user does 5 s after OK, the next review's asset and amount, whether that one is
    // signed too, and the warnings of its confirmation]
    ["Cancel", "", "1", true, [UNSURE_WARNING]],
    ["Cancel, Lock and unlock", TOKENS.default, "2", false, [TOKEN_WARNING, UNSURE_WARNING]],
  ];
  const seen = [];
  // Within the page's 60 s; the test network sends it at once when told.
  tn.net.late.set("vez_sendRawTransaction", 55000);
  try {
    for (const [then, asset, amount, again] of cases) {
      const received = tn.net.received.length;
      await pickAsset("");
      assert.equal(await review(B, "1"), "");
      assert.deepEqual(await warnings(), []);
      const okAt = Date.now();
      await h.click("#mOk");
      await h.until(() => tn.net.received.length === received + 1, "the node to take the transfer", 30000);
      await sleep(5000 - (Date.now() - okAt));
      await closeDialog();
      if (then.includes("Lock")) {
        await h.click("#btnLock");
        await unlockWithBalance();
      }
      await pickAsset(asset);
      assert.equal(await review(B, amount), "");
      const second = await warnings();
      if (again) {
        await h.click("#mOk");
        await h.until(() => tn.net.received.length === received + 2, "the second transfer", 30000);
      } else await closeDialog();
      const txs = tn.net.received.slice(received);
      console.log(`[ figures ] answer held: OK; ${then} 5 s later; Review${asset ? " of a token send" : ""}${again ? " and OK" : ""}: ` +
        `${txs.length} transfer(s) at the node (nonces ${txs.map((tx) => tx.nonce).join(", ")}); the second confirmation's warnings: ${JSON.stringify(second)}`);
      tn.net.answerHeldBack();
      if (again) await h.until(async () => !(await h.visible("modal")), "the second dialog to close as sent");
      await h.until(async () => (await pendingList()).every((p) => !("unsure" in p)), "the answers to reach the page");
      await pickAsset("");
      assert.equal(await review(B, "1"), "");
      seen.push([then, second, await warnings()]);
      await closeDialog();
      tn.net.mine();
      await h.until(async () => !(await hist()).some((r) => r.includes("Waiting for a block")), "the rows to be mined", 15000);
    }
  } finally {
    tn.net.late.clear();
  }
  // Warned while the answer was held; nothing to warn of once it came.
  assert.deepEqual(seen, cases.map(([then, , , , want]) => [then, want, []]));
});

test("a submission never answered: the dialog closes, the card says it may have gone, the row stays, the next review warns", async () => {
  const received = tn.net.received.length;
  const before = tn.net.balanceOf(B);
  tn.net.hostile.hang.add("vez_sendRawTransaction");
  try {
    assert.equal(await review(B, "1"), "");
    assert.deepEqual(await warnings(), []);
    const { ms, seen } = await signAndSend();
    console.log(`figure: never answered: after ${ms} ms the ${seen}; ${tn.net.received.length - received} transfer(s) at the node`);
    assert.equal(seen, "card: " + MAY_HAVE_GONE);
    assert.ok(ms >= 60000, `${ms} ms`);
  } finally {
    tn.net.hostile.hang.delete("vez_sendRawTransaction");
  }
  assert.deepEqual(await h.exec("return [document.getElementById('sendTo').value, document.getElementById('sendAmt').value]"), ["", ""]);
  assert.equal(await h.text("btnReview"), "Review transaction");
  await h.until(async () => (await hist())[0]?.includes("Waiting for a block"), "the pending row", 15000);
  assert.equal((await pendingList())[0].hash, tn.net.received.at(-1).hash);

  // The user tries again: the confirmation says the first may have gone, and they cancel.
  assert.equal(await review(B, "1"), "");
  assert.deepEqual(await warnings(), [UNSURE_WARNING]);
  await closeDialog();
  assert.equal(tn.net.received.length - received, 1, "one transfer for one intended");
  unanswered = { received, before };
});

// Whether the next confirmation of a DVRL send warns of a send that may have gone; it is cancelled.
async function nextReviewWarns() {
  assert.equal(await review(B, "1"), "");
  const warned = (await warnings()).includes(UNSURE_WARNING);
  await closeDialog();
  return warned;
}

// Unlocks and waits for the balance, which a review needs.
async function unlockWithBalance() {
  await unlockAgain();
  await h.until(async () => (await h.text("bal")) !== "…", "the balance", 30000);
}

// The next confirmation after the web process was killed, seen as a user sees it: real X input,
// and the dialog's text read from the primary selection that Ctrl+A fills. The points were taken
// in this program's window before the kill (the page starts again at the unlock view); the send
// card's lower fields lie below the window's fold.
async function reviewWarnsAfterKill() {
  await h.shown("vUnlock");
  const [{ id: win }] = await mainWindows(app.env);
  const x = xInput(app, h, win);
  const unlockAddress = await h.text("unlockAddr");
  const at = {};
  for (const id of ["unlockAddr", "unlockPw"]) at[id] = (await x.point("#" + id)).map(String);
  await unlockWithBalance();
  at.sendTo = (await x.point("#sendTo")).map(String); // the fields below it are reached by Tab
  const web = webProcesses(app.pid);
  assert.ok(web.length > 0, "the web process");
  sessionLost = true;
  for (const p of web) process.kill(p, "SIGKILL");
  const click = (id) => x.xdotool("mousemove", "--window", win, ...at[id], "click", "1");
  const type = (text) => x.xdotool("windowfocus", "--sync", win, "type", "--delay", "20", text);
  await x.offerElsewhere("primary", MARK); // not the address
  await waitFor(
    () => {
      x.xdotool("mousemove", "--window", win, ...at.unlockAddr, "click", "--repeat", "2", "--delay", "60", "1");
      return x.xclip("primary") === unlockAddress;
    },
    { interval: 1000, message: "the page back at its start screen" },
  );
  const since = Date.now();
  click("unlockPw");
  type(PASSWORD);
  x.xdotool("key", "Return");
  // The first history load of the open wallet comes once its balance has been read.
  await waitFor(() => tn.net.requests.some((r) => r.at >= since && r.what === "api/history"), { message: "the wallet to open" });
  click("sendTo");
  type(B);
  x.xdotool("key", "Tab");
  type("1");
  x.xdotool("key", "--delay", "60", "Tab", "Tab", "Return"); // past Max to Review
  let shown = "";
  await waitFor(
    () => {
      x.xdotool("windowfocus", "--sync", win, "key", "ctrl+a");
      shown = x.xclip("primary") || "";
      return shown.includes("Confirm send");
    },
    { interval: 1000, message: "the confirmation" },
  ).catch((e) => {
    throw new Error(`${e.message}; the window reads: ${shown}`);
  });
  x.xdotool("key", "Escape");
  return shown.includes(UNSURE_WARNING);
}

// The mark is kept with the entry, in storage: the warning holds for as long as the entry waits,
// whatever happened to the page or the program meanwhile.
test("a send that may have gone warns after a reload, a quit and start on the same home and a killed web process, until its block", async () => {
  const { received, before } = unanswered;
  const warned = {};
  await reloadPage(app);
  await unlockWithBalance();
  warned["a reload"] = await nextReviewWarns();

  const home = app.env.HOME;
  await app.close({ keepHome: true });
  ({ app, h } = await openWallet({ home }));
  await unlockWithBalance();
  warned["a quit and start on the same home"] = await nextReviewWarns();

  await h.click("#btnLock");
  warned["a killed web process"] = await reviewWarnsAfterKill();
  console.log(`[ figures ] a send that may have gone, waiting for a block: the next confirmation warns after ${Object.entries(warned).map(([k, v]) => `${k}: ${v ? "yes" : "no"}`).join("; ")}`);

  // Stopped, and started again on the same home: the entry still waits; mined, it goes, and so
  // does the warning.
  process.kill(app.pid, "SIGTERM");
  await app.close({ keepHome: true });
  sessionLost = false;
  ({ app, h } = await openWallet({ home }));
  await unlockWithBalance();
  await h.until(async () => (await hist())[0]?.includes("Waiting for a block"), "the pending row", 15000);
  const shownAfterRestart = await nextReviewWarns();
  tn.net.mine();
  await h.until(async () => !(await hist()).some((r) => r.includes("Waiting for a block")), "the row to be mined", 15000);
  assert.equal(await nextReviewWarns(), false, "mined: nothing to warn of");
  assert.deepEqual(warned, { "a reload": true, "a quit and start on the same home": true, "a killed web process": true });
  assert.equal(shownAfterRestart, true);
  assert.equal(tn.net.received.length - received, 1, "one transfer for one intended");
  assert.equal(tn.net.balanceOf(B) - before, P);
});
