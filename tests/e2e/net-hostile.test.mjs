// The page against oversized answers in the real window: an answer of thousands of history rows
// shows a bounded number of them in the order received; megabytes of node message or chain id
// text in the header, of node message in the send card's error line and of block number in the
// history are shown cut, and in a 560 px window none of them widens the page; an explorer
// address longer than any browser keeps is none; and after a configuration load that failed
// while one was accepted, the header comes back by itself.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startNetwork } from "./lib/testnet.mjs";
import { createWallet, openWallet } from "./lib/wallet.mjs";
import { OVERSIZE_OFF } from "../../tools/testnet/server.mjs";

const MB = 1 << 20;
const HEADER = "Testnet · chain 79791";
let app;
let h;
let tn;

const oversize = (o) => (tn.net.oversize = { ...OVERSIZE_OFF, ...o });
const online = () => h.exec("window.dispatchEvent(new Event('online'))");
const header = () => h.text("netName");
// Back to an honest server, with the header showing it again.
async function honest() {
  oversize({});
  await online();
  await h.until(async () => (await header()) === HEADER, "the header back on the honest server", 30000);
}

before(async () => {
  tn = await startNetwork({ fundNew: 10n ** 20n });
  ({ app, h } = await openWallet());
  await createWallet(app, "correct horse 42");
  await h.until(async () => (await header()) === HEADER, "the network");
});
after(async () => {
  await app?.close();
  await tn?.stop();
});

test("an answer of 5,000 history rows shows its first 500, in the order received", async () => {
  oversize({ historyRows: 5000 });
  const blocks = () => h.exec("return [...document.querySelectorAll('#hist li .muted')].map((e) => e.textContent.split(' · ')[0])");
  await h.until(async () => (await blocks()).length > 1, "the rows", 30000);
  const shown = await blocks();
  assert.equal(shown.length, 500);
  assert.deepEqual([shown[0], shown[499]], ["Block 5000", "Block 4501"]);
  oversize({});
  await h.until(async () => (await blocks()).length <= 1, "the honest history", 30000);
});

test("megabytes of server text are shown cut: header, send error line, history", async () => {
  const headerHeight = () => h.exec("return document.querySelector('header.top').getBoundingClientRect().height");
  const honestHeight = await headerHeight();
  const cases = [
    // [switches, what the header shows]
    [{ nodeMessage: 2 * MB }, "Cannot reach node: node-failure-" + "x".repeat(286) + "…"],
    [{ chainIdText: 2 * MB }, "Cannot reach node: this app does not support chain " + "0".repeat(79) + "…; download the latest version from dovrelaine.example"],
  ];
  for (const [o, want] of cases) {
    oversize(o);
    await online();
    await h.until(async () => (await header()).startsWith("Cannot reach node"), "the failure in the header", 30000);
    assert.equal(await header(), want);
    assert.ok((await headerHeight()) < honestHeight + 300, "the header stays a few lines tall");
    await honest();
  }

  oversize({ nodeMessage: 2 * MB, nodeMessageFor: "vez_estimateGas" });
  await h.setValue("#sendTo", "Q" + "cd".repeat(64));
  await h.setValue("#sendAmt", "1");
  await h.click("#btnReview");
  await h.until(async () => (await h.text("sendErr")) !== "", "the send's error line", 30000);
  assert.equal(await h.text("sendErr"), "node-failure-" + "x".repeat(286) + "…");
  oversize({});

  oversize({ historyText: MB });
  await h.until(async () => (await h.text("histInfo")) !== "", "the index note", 30000);
  const nines = "9".repeat(79) + "…";
  assert.equal(await h.text("histInfo"), `Reading the chain (up to block ${nines})…`);
  const row = await h.exec("return document.querySelector('#hist li .muted').textContent");
  assert.ok(row.startsWith(`Block ${nines} · `), row.slice(0, 100));
  oversize({});
  await h.until(async () => (await h.text("histInfo")) === "", "the synced history", 30000);
});

test("at 560 px a server text of 300 characters without a break widens nothing", async () => {
  const { width, height } = await app.session.windowRect();
  await app.session.setWindowRect({ width: 560, height: 800 });
  await h.until(() => h.exec("return innerWidth === 560"), "the window to be 560 px wide");
  // What sticks out of the window, if anything.
  const over = () =>
    h.exec(`return [...document.querySelectorAll("body *")].filter((e) => e.getClientRects().length && e.getBoundingClientRect().right > innerWidth)
      .map((e) => e.tagName + "#" + e.id + "." + e.className).concat(document.documentElement.scrollWidth > innerWidth ? ["scrollWidth " + document.documentElement.scrollWidth] : [])`);
  const review = async () => {
    await h.setValue("#sendTo", "Q" + "cd".repeat(64));
    await h.setValue("#sendAmt", "1");
    await h.click("#btnReview");
  };
  const dialogOpen = () => h.visible("modal");
  const cases = [
    // [where, switches, what shows it, the element that shows it]
    ["header", { nodeMessage: 300 }, online, "netName"],
    ["send error line", { nodeMessage: 300, nodeMessageFor: "vez_estimateGas" }, review, "sendErr"],
    [
      "confirmation",
      { nodeMessage: 300, nodeMessageFor: "vez_sendRawTransaction" },
      async () => {
        await review();
        await h.until(dialogOpen, "the confirmation", 30000);
        await h.click("#mOk");
      },
      "mErr",
    ],
    ["history", { historyText: 300 }, async () => {}, "histInfo"],
  ];
  for (const [where, o, show, id] of cases) {
    await h.exec("document.getElementById(arguments[0]).textContent = ''", [id]);
    oversize(o);
    await show();
    // Node messages are cut to 300 characters, numbers to 80; the history's rows come with its note.
    await h.until(async () => /x{280}|9{79}/.test(await h.text(id)), where + ": the text", 60000);
    assert.deepEqual(await over(), [], where);
    if (await dialogOpen()) await h.click("#mCancel");
    await honest();
  }
  await app.session.setWindowRect({ width, height });
});

test("after a failed configuration load the header comes back by itself", async () => {
  const banner = await h.visible("offline"); // shown for good where the web view sees no route
  await tn.stop();
  await online();
  await h.until(async () => (await header()).startsWith("Cannot reach node"), "the failure in the header", 30000);
  assert.equal(await h.visible("offline"), true);
  await tn.restart();
  // The next refreshes find the node again: one of them reloads the configuration.
  await h.until(async () => (await header()) === HEADER, "the header to come back without an online event", 30000);
  assert.equal(await h.exec("return document.getElementById('netDot').className"), "dot ok");
  assert.equal(await h.visible("offline"), banner);
});

// Last: a hidden explorer link is never shown again in this page.
test("an explorer address longer than 2,048 characters is none: no link", async () => {
  assert.equal(await h.visible("lnkExplorer"), true);
  oversize({ explorerText: 4096 });
  await online();
  await h.until(async () => !(await h.visible("lnkExplorer")), "the explorer link to go", 30000);
  assert.equal(await h.visible("lnkFaucet"), false);
  assert.equal(await header(), HEADER);
  oversize({});
});
