// The network guard in the real window: the local network restarted on chain 79793 under a
// stored wallet shows the yellow bar and pauses sending until the user accepts it, which deletes
// only the old chain's pending lists; a move while the confirmation is open stops at OK; a stopped
// network turns the dot red and recovers without a reload; a chain outside the pinned list and a
// node that disagrees with its server are refused.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startNetwork } from "./lib/testnet.mjs";
import { KEY, addressOfSeed, createWallet, openWallet } from "./lib/wallet.mjs";

const P = 10n ** 18n;
const PASSWORD = "correct horse 42";
let app;
let h;
let tn;
let A;
let B;

const dot = () => h.exec("return document.getElementById('netDot').className");
const storage = () => h.exec("return Object.fromEntries(Object.keys(localStorage).filter((k) => k.startsWith('dvrl.')).map((k) => [k, localStorage.getItem(k)]))");
async function review(to, amount) {
  await h.setValue("#sendTo", to);
  await h.setValue("#sendAmt", amount);
  await h.click("#btnReview");
  await h.until(async () => (await h.visible("modal")) || !(await h.exec("return document.getElementById('btnReview').disabled")), "the review to end");
  return (await h.visible("modal")) ? "" : h.text("sendErr");
}

before(async () => {
  tn = await startNetwork();
  ({ app, h } = await openWallet());
  B = await addressOfSeed(app, "0x010000" + "b0b0".repeat(24));
  ({ address: A } = await createWallet(app, PASSWORD));
  await h.until(async () => (await h.text("netName")) === "Testnet · chain 79791" && (await dot()) === "dot ok", "the network");
});
after(async () => {
  await app?.close();
  await tn?.stop();
});

test("the network restarted on chain 79793: yellow bar, sending paused, accepting deletes the old chain's pending lists only", async () => {
  const a = A.toLowerCase();
  const entry = (n) => JSON.stringify([{ hash: "0x" + String(n).repeat(64), from: A, to: B, value: "0x1", time: Date.now() }]);
  const seeded = {
    "dvrl.knownChain": "79791",
    ["dvrl.pending.79791." + a]: entry(1),
    ["dvrl.pending.79791.q" + "0".repeat(128)]: entry(2),
    ["dvrl.pending.79793." + a]: entry(3),
    "dvrl.tokens.79791": "[]",
  };
  await h.exec("for (const [k, v] of Object.entries(arguments[0])) localStorage.setItem(k, v)", [seeded]);

  await tn.restart({ chainId: 79793n });
  await h.shown("netChanged", 30000);
  assert.equal(
    await h.text("netChangedText"),
    "The network has been reset (was chain 79791, now Testnet v2 · chain 79793). Coins from the old test network do not carry over. Sending is paused until you confirm.",
  );
  assert.equal(await h.text("btnNetAck"), "Use the new network");
  assert.equal(await h.text("netName"), "Testnet v2 · chain 79793");
  assert.deepEqual(
    await h.exec("const s = getComputedStyle(document.getElementById('netChanged')); return [s.backgroundColor, s.color, s.fontSize]"),
    ["rgb(58, 47, 11)", "rgb(242, 201, 76)", "16px"],
  );
  assert.equal(await review(B, "1"), "The network changed. Confirm the new network in the yellow bar first.");

  // Accepted from the keyboard.
  await h.exec("document.getElementById('btnNetAck').focus()");
  await h.press(KEY.Enter);
  await h.until(async () => !(await h.visible("netChanged")), "the bar to go");
  const after = await storage();
  assert.equal(after["dvrl.knownChain"], "79793");
  assert.equal(after["dvrl.pending.79791." + a], undefined);
  assert.equal(after["dvrl.pending.79791.q" + "0".repeat(128)], undefined);
  assert.equal(after["dvrl.pending.79793." + a], seeded["dvrl.pending.79793." + a]);
  assert.equal(after["dvrl.tokens.79791"], "[]");
  await h.until(async () => (await h.text("bal")) === "0", "the new chain's balance");
});

test("a network that moves while the confirmation is open stops at OK", async () => {
  tn.net.fund(A, 5n * P);
  await h.until(async () => (await h.text("bal")) === "5", "the balance", 15000);
  assert.equal(await review(B, "1"), "");
  assert.equal(await h.exec("return document.querySelector('#mBody .kv').textContent"), "NetworkTestnet v2 (chain 79793)");
  tn.net.chainId = 79791n; // the server and its node, both
  await h.shown("netChanged", 30000);
  await h.click("#mOk");
  await h.until(async () => (await h.text("mErr")) !== "", "the refusal at OK");
  assert.equal(await h.text("mErr"), "The node changed chain ID; stopping for safety.");
  assert.equal(tn.net.received.length, 0, "nothing was sent");
  await h.press(KEY.Escape);
  await h.until(async () => !(await h.visible("modal")), "the dialog to close");

  tn.net.chainId = 79793n;
  await h.until(async () => !(await h.visible("netChanged")), "the bar to go once the server is back on the accepted chain", 30000);
});

test("a stopped network turns the dot red; restarted, it recovers without a reload", async () => {
  await tn.stop();
  await h.until(async () => (await dot()) === "dot bad", "the red dot", 15000);
  await h.until(async () => (await h.text("histInfo")) === "Could not load history.", "the history failure", 15000);
  assert.equal(await h.text("bal"), "5", "the last balance stays");
  await tn.restart();
  const height = await h.text("netHeight");
  tn.net.mine();
  await h.until(async () => (await dot()) === "dot ok" && (await h.text("netHeight")) !== height, "the recovery", 15000);
  assert.equal(await h.text("histInfo"), "");
  assert.equal(await h.exec("return document.documentElement.dataset.core"), "ready", "the same page");
});

test("a chain outside the pinned list and a node that disagrees with its server are refused", async () => {
  tn.net.chainId = 1n;
  const unsupported = "Cannot reach node: this app does not support chain 1; download the latest version from dovrelaine.example";
  await h.until(async () => (await h.text("netName")) === unsupported, "chain_unsupported", 30000);
  assert.equal(await dot(), "dot bad");
  assert.equal(await h.text("bal"), "5", "nothing of that chain is shown");

  tn.net.chainId = 79793n;
  tn.net.nodeChainId = 79791n;
  await h.until(async () => (await h.text("netName")) === "Cannot reach node: chain ID mismatch", "chain_mismatch", 30000);
  assert.equal(await dot(), "dot bad");
  // The configuration accepted before still stands: sending is judged on it and stopped at the node.
  assert.equal(await review(B, "1"), "The node changed chain ID; stopping for safety.");
  tn.net.nodeChainId = null;
});
