// The page against oversized answers in the real window: an answer of thousands of history rows
// shows a bounded number of them in the order received; megabytes of node message or chain id
// text in the header, of node message in the send card's error line and of block number in the
// history are shown cut, and in a 560 px window none of them widens the page; in windows of 380
// and 560 px neither a block height of up to 256 bits nor a right-to-left text with digits, with
// an override or without, widens the page or squeezes the network name; bidirectional controls
// in server texts reorder none of the page's words around them; an error status or an answer
// without a chain id to the configuration is a server failure, not an unsupported chain; an
// explorer address longer than any browser keeps is none; and after a configuration load that
// failed while one was accepted, the header comes back by itself.
import { test, before, after, afterEach } from "node:test";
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
// Every hostile answer off; a test that failed midway leaves none to the next.
function switchesOff() {
  oversize({});
  Object.assign(tn.net, { blockNumber: null, configStatus: 0, configMembers: {}, historyMembers: {} });
  tn.net.nodeErrors.clear();
}
afterEach(switchesOff);
// Back to an honest server, with the header and the history's note showing it again.
async function honest() {
  switchesOff();
  await online();
  await h.until(async () => (await header()) === HEADER, "the header back on the honest server", 30000);
  await h.until(async () => (await h.text("histInfo")) === "", "the history back on the honest server", 30000);
}
async function windowWidth(width) {
  await app.session.setWindowRect({ width, height: 800 });
  await h.until(() => h.exec("return innerWidth === arguments[0]", [width]), `the window to be ${width} px wide`);
}
// What sticks out of the window, if anything.
const over = () =>
  h.exec(`return [...document.querySelectorAll("body *")].filter((e) => e.getClientRects().length && e.getBoundingClientRect().right > innerWidth)
    .map((e) => e.tagName + "#" + e.id + "." + e.className).concat(document.documentElement.scrollWidth > innerWidth ? ["scrollWidth " + document.documentElement.scrollWidth] : [])`);

before(async () => {
  // The limit is not what this file tests, and the programs of other checkouts' window tests on
  // this machine ask the same port from the same origin: none of their requests may turn this
  // page's into a 429.
  tn = await startNetwork({ fundNew: 10n ** 20n, rateLimit: 0 });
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
  await windowWidth(560);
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

test("at 380 and 560 px no block height and no server text widens the page or squeezes the network name", async () => {
  const { width, height } = await app.session.windowRect();
  const grouped = (n) => "block " + n.toLocaleString("en-US");
  const cases = [
    // [what, switches, whether the page shows it]
    ["height 10^30", () => (tn.net.blockNumber = 10n ** 30n), async () => (await h.text("netHeight")) === grouped(10n ** 30n)],
    ["height 2^256 - 1", () => (tn.net.blockNumber = 2n ** 256n - 1n), async () => (await h.text("netHeight")) === grouped(2n ** 256n - 1n)],
    [
      "a node message with U+202E",
      () => tn.net.nodeErrors.set("vez_chainId", "node-failure-\u202e" + "9".repeat(286)),
      async () => (await header()).startsWith("Cannot reach node: node-failure-"),
    ],
    // No control at all: a right-to-left letter before digits.
    [
      "a node message of a Hebrew letter and digits",
      () => tn.net.nodeErrors.set("vez_chainId", "node-failure-\u05d0" + "9".repeat(286)),
      async () => (await header()).startsWith("Cannot reach node: node-failure-"),
    ],
    [
      "an indexed height of a Hebrew letter and digits",
      () => (tn.net.historyMembers = { synced: false, indexedTo: "\u05d0" + "9".repeat(79) }),
      async () => (await h.text("histInfo")).startsWith("Reading the chain (up to block \u05d0"),
    ],
  ];
  // The network name's characters a line, and its width.
  const name = () =>
    h.exec(`const e = document.getElementById("netName");
      const range = document.createRange();
      range.selectNodeContents(e);
      const lines = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top))).size;
      return { perLine: Math.floor(e.textContent.length / lines), width: Math.round(e.getBoundingClientRect().width) };`);
  const figures = [];
  const faults = [];
  for (const [what, set, shown] of cases) {
    set();
    await online();
    await h.until(shown, what, 30000);
    for (const w of [380, 560]) {
      await windowWidth(w);
      const [out, got] = [await over(), await name()];
      figures.push(`${what} at ${w} px: page ${await h.exec("return document.documentElement.scrollWidth")} px, network name ${got.width} px`);
      if (out.length) faults.push(`${what} at ${w} px: ${out.join(", ")}`);
      if (got.perLine < 20) faults.push(`${what} at ${w} px: the network name has ${got.perLine} characters a line`);
    }
    await honest();
  }
  console.log("[ figures ] " + figures.join("; "));
  await app.session.setWindowRect({ width, height });
  assert.deepEqual(faults, []);
});

test("bidirectional controls in a server text reorder none of the page's words around it", async () => {
  // Whether every character of `selector`'s text from the first `from` on stands after the one
  // before it, as read: further right on its line, or on a later line.
  const inOrder = (selector, from) =>
    h.exec(`const e = document.querySelector(arguments[0]);
      const chars = [];
      const walk = document.createTreeWalker(e, NodeFilter.SHOW_TEXT);
      for (let n = walk.nextNode(); n; n = walk.nextNode()) for (let i = 0; i < n.data.length; i++) chars.push([n, i]);
      const text = chars.map(([n, i]) => n.data[i]).join("");
      const range = document.createRange();
      const boxes = [];
      for (let i = text.indexOf(arguments[1]); i >= 0 && i < text.length; i++) {
        if (text[i] === " ") continue;
        range.setStart(...chars[i]);
        range.setEnd(chars[i][0], chars[i][1] + 1);
        const r = range.getBoundingClientRect();
        boxes.push([Math.round(r.top), r.left]);
      }
      return boxes.length > 1 && boxes.every(([top, left], i) => i === 0 || top > boxes[i - 1][0] || (top === boxes[i - 1][0] && left > boxes[i - 1][1]));`, [selector, from]);
  const row = (block) => ({ hash: "0x" + "7".repeat(64), from: "Q" + "ab".repeat(64), to: "Q" + "cd".repeat(64), value: "0x1", block, time: 1700000000 });
  const unsupported = "Cannot reach node: this app does not support chain 1; download the latest version from dovrelaine.example";
  const cases = [
    // [what, switches, the element, how its text starts once shown, where the page's own words after
    // the server's start, the whole text (null: the start is enough)]
    ["an override in the chain id", () => (tn.net.configMembers = { chainId: "1\u202e" }), "#netName", "Cannot reach node: this", "; download", unsupported],
    [
      "an override in the indexed height",
      () => (tn.net.historyMembers = { synced: false, indexedTo: "7\u202e" }),
      "#histInfo",
      "Reading the chain (up to block 7",
      ")…",
      "Reading the chain (up to block 7)…",
    ],
    ["a right-to-left mark in a row's block", () => (tn.net.historyMembers = { txs: [row("5\u200f")] }), "#hist li .muted", "Block 5", " · ", null],
  ];
  const faults = [];
  for (const [what, set, selector, starts, from, want] of cases) {
    set();
    await online();
    const text = () => h.exec("const e = document.querySelector(arguments[0]); return e ? e.textContent : ''", [selector]);
    await h.until(async () => (await text()).startsWith(starts), what, 30000);
    if (!(await inOrder(selector, from))) faults.push(what + ": the words after it out of reading order");
    const shown = await text();
    if (/[\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/.test(shown) || (want !== null && shown !== want)) faults.push(what + ": " + JSON.stringify(shown));
    const out = await over();
    if (out.length) faults.push(what + ": " + out.join(", "));
    await honest();
  }
  assert.deepEqual(faults, []);
});

test("an error status or an answer without a chain id to the configuration is a server failure; an unpinned chain keeps its text", async () => {
  const cases = [
    // [what, switches, what the header shows]
    ["429", () => (tn.net.configStatus = 429), "Cannot reach node: the server sent no configuration (HTTP 429)"],
    ["503", () => (tn.net.configStatus = 503), "Cannot reach node: the server sent no configuration (HTTP 503)"],
    ["200 without a chain id", () => (tn.net.configMembers = { chainId: undefined }), "Cannot reach node: the server sent no configuration (HTTP 200)"],
    [
      "200 naming chain 1",
      () => (tn.net.configMembers = { chainId: 1 }),
      "Cannot reach node: this app does not support chain 1; download the latest version from dovrelaine.example",
    ],
  ];
  const shown = [];
  for (const [what, set] of cases) {
    set();
    await online();
    await h.until(async () => (await header()) !== HEADER, what + ": the failure in the header", 30000);
    shown.push([what, await header()]);
    await honest();
  }
  console.log("[ figures ] the header after a configuration answer of " + shown.map(([what, text]) => `${what}: "${text}"`).join("; "));
  assert.deepEqual(shown, cases.map(([what, , want]) => [what, want]));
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
