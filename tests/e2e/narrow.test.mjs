// The smallest window (380 x 600) in the real web view: token balances stand on one line beside
// their token up to 20 characters, and longer ones break only after a group separator. The rows
// are drawn from a page state set through WebDriver; no network is needed.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { openWallet } from "./lib/wallet.mjs";
import { checksumAddress } from "../../tools/testnet/server.mjs";

let app;
let h;

before(async () => {
  ({ app, h } = await openWallet());
});
after(async () => {
  await app?.close();
});

// Draws the token rows for `tokens` ([symbol, decimals, balance as decimal text]) and measures,
// in the same script so that nothing redraws between: each balance's text, its lines, the groups
// that a line break cut, and whether it stands beside its symbol inside the card.
const measure = (tokens) =>
  h.exec(
    `const list = arguments[0].map(([symbol, decimals], i) => ({ address: arguments[1][i], symbol, name: symbol, decimals }));
    state.chainId = "79791";
    localStorage.setItem("dvrl.tokens.79791", JSON.stringify(list));
    state.tokBal = new Map(list.map((tok, i) => [tok.address.toLowerCase(), BigInt(arguments[0][i][2])]));
    show("vMain");
    renderTokens();
    const card = document.getElementById("tokensCard").getBoundingClientRect();
    const tops = (rects) => new Set([...rects].filter((r) => r.width > 0).map((r) => Math.round(r.top))).size;
    return [...document.querySelectorAll("#tokens > li")].map((row) => {
      const amt = row.querySelector(".amt");
      const sym = row.querySelector(".tok-sym").getBoundingClientRect();
      // Every character of the balance as [text node, offset], across the nodes it is made of.
      const chars = [];
      const walk = document.createTreeWalker(amt, NodeFilter.SHOW_TEXT);
      for (let n = walk.nextNode(); n; n = walk.nextNode()) for (let i = 0; i < n.data.length; i++) chars.push([n, i]);
      const text = chars.map(([n, i]) => n.data[i]).join("");
      const range = document.createRange();
      const cut = [];
      let start = 0;
      for (const group of text.split(",")) {
        const end = start + group.length;
        range.setStart(...chars[start]);
        range.setEnd(chars[end - 1][0], chars[end - 1][1] + 1);
        if (tops(range.getClientRects()) > 1) cut.push(group);
        start = end + 1;
      }
      range.selectNodeContents(amt);
      const box = amt.getBoundingClientRect();
      const first = [...range.getClientRects()][0];
      return { text, lines: tops(range.getClientRects()), cut,
        beside: box.left >= sym.right && first.top < sym.bottom && first.bottom > sym.top,
        inside: box.right <= card.right && box.left >= card.left };
    });`,
    [tokens, tokens.map((_, i) => checksumAddress(Buffer.alloc(64, 0x11 * (i + 1)).toString("hex")))],
  );

test("at 380 px a balance of up to 20 characters has one line beside its token; longer ones break between groups", async () => {
  await app.session.setWindowRect({ width: 380, height: 600 });
  await h.until(() => h.exec("return innerWidth === 380"), "the window to be 380 px wide");
  const rows = await measure([
    ["DVTT", 18, "1000" + "0".repeat(18)],
    ["SEC", 6, "1000000000123456"],
    ["LONGSYMBOL1", 0, "12345678901234567890"],
    ["BIG", 0, (2n ** 256n - 1n).toString()],
    ["FRAC", 18, "123456789012345678901234567"],
  ]);
  const [small, twenty, longSymbol, huge, fraction] = rows;
  assert.equal(small.text, "1,000");
  assert.equal(twenty.text, "1,000,000,000.123456");
  for (const row of [small, twenty]) {
    assert.deepEqual([row.lines, row.beside, row.inside], [1, true, true], JSON.stringify(row));
  }
  assert.equal(longSymbol.text.length, 26);
  assert.equal(huge.text.length, 103);
  assert.ok(huge.lines > 1, JSON.stringify(huge));
  for (const row of rows) {
    assert.deepEqual(row.cut, [], `no group of ${row.text} is cut`);
    assert.equal(row.inside, true, row.text);
  }
  assert.equal(fraction.text, "123,456,789.012345");
  assert.equal(fraction.lines, 1);
  assert.equal(await h.exec("return document.documentElement.scrollWidth <= innerWidth"), true, "nothing runs out of the window");
});

test("at 380 px the header's network status and the history's amounts stay whole and inside the window", async () => {
  await app.session.setWindowRect({ width: 380, height: 600 });
  await h.until(() => h.exec("return innerWidth === 380"), "the window to be 380 px wide");
  const own = checksumAddress("ab".repeat(64));
  const other = checksumAddress("5e".repeat(64));
  const got = await h.exec(
    `const [own, other] = arguments;
    $("netName").textContent = "Testnet · chain 79791";
    $("netHeight").textContent = t("block_n", (1234567).toLocaleString(locale()));
    show("vMain");
    const dvrl = (n) => "0x" + (BigInt(n) * 10n ** 18n).toString(16);
    $("hist").replaceChildren(
      historyRow({ hash: "0x" + "1".repeat(64), from: own, to: other, value: dvrl(12345678), time: 1766100000, block: 1234567 }, false, own),
      historyRow({ hash: "0x" + "2".repeat(64), from: other, to: own, value: dvrl(5) , time: 1766100000, block: 1234568 }, false, own),
      historyRow({ hash: "0x" + "3".repeat(64), from: own, to: other, value: dvrl(2n ** 190n), time: 1766100000, block: 1234569 }, false, own));
    const linesOf = (range) => new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top))).size;
    const lines = (node) => {
      const range = document.createRange();
      range.selectNodeContents(node);
      return linesOf(range);
    };
    // The words of a text node that sit on more than one line.
    const split = (node) => [...node.data.matchAll(/\S+/g)].filter((m) => {
      const range = document.createRange();
      range.setStart(node, m.index);
      range.setEnd(node, m.index + m[0].length);
      return linesOf(range) > 1;
    }).map((m) => m[0]);
    const card = $("hist").getBoundingClientRect();
    const amounts = [...document.querySelectorAll("#hist .amt")].map((amt) => {
      const box = amt.getBoundingClientRect();
      // A group is cut when its digits sit on two lines; the page makes one text node of each
      // group and its separator.
      const cut = [...amt.childNodes].filter((n) => n.nodeType === 3).flatMap(split);
      return { text: amt.textContent, inside: box.left >= card.left && box.right <= card.right, cut };
    });
    return { name: lines($("netName")), height: lines($("netHeight")), amounts,
      fits: document.documentElement.scrollWidth <= innerWidth };`,
    [own, other],
  );
  assert.deepEqual([got.name, got.height], [1, 1], "the network status keeps its words together");
  assert.equal(got.amounts.length, 3);
  for (const a of got.amounts) assert.deepEqual([a.inside, a.cut], [true, []], JSON.stringify(a));
  assert.equal(got.fits, true, "nothing runs out of the window");
});
