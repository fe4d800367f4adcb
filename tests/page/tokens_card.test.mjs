// The token card: balance passes, rows and the asset choice, adding and removing.
import { test } from "node:test";
import assert from "node:assert/strict";
import { settle, until } from "./lib/page.mjs";
import { tokenPage, contract, tok, lower, OWN, SEC, DEFAULT } from "./lib/tokens.mjs";

const E18 = 10n ** 18n;
const addrOf = (i) => "Q" + i.toString(16).padStart(2, "0").repeat(64);
const own = OWN.toLowerCase();
const sh = (a) => a.slice(0, 10) + "…" + a.slice(-8);

test("balance pass: one failure spares the others, the 30 s pace, forcing, and rows", async () => {
  const page = tokenPage({ explorer: "https://explorer.example/" });
  const { node } = page;
  node.contracts[DEFAULT.toLowerCase()] = contract({ decimals: 18, balances: { [own]: 1234567n * 10n ** 15n } });
  node.contracts[SEC.toLowerCase()] = contract({ balanceOf: undefined });
  page.setList([{ address: DEFAULT, symbol: "DVTT", name: "DvrlTestToken", decimals: 18 }, tok()]);
  page.eval("renderTokens()");
  assert.deepEqual(page.rowsText(), ["DVTT" + sh(DEFAULT) + "…Remove", "SEC" + sh(SEC) + "…Remove"]);
  await page.eval("refreshTokens(false)");
  const reads = node.calls.filter((c) => c.method === "vez_call").length;
  assert.equal(reads, 2, "one read per token, the reverting one included");
  assert.equal(page.$("tokInfo").textContent, "Could not read token balances.");
  assert.deepEqual(page.rowsText(), ["DVTT" + sh(DEFAULT) + "1,234.567Remove", "SEC" + sh(SEC) + "…Remove"]);

  const link = page.$("tokens").querySelector("a.tok-id");
  assert.equal(link.href, "https://explorer.example/address/" + DEFAULT);
  assert.equal(link.target, "_blank");
  assert.equal(link.rel, "noopener noreferrer");

  await page.eval("refreshTokens(false)");
  assert.equal(node.calls.filter((c) => c.method === "vez_call").length, reads, "no unforced pass within 30 s");
  node.contracts[SEC.toLowerCase()] = contract({ balances: { [own]: 5n } });
  await page.eval("refreshTokens(true)");
  assert.equal(page.$("tokInfo").textContent, "", "a pass that reads all clears the failure note");
  assert.equal(page.rowsText()[1], "SEC" + sh(SEC) + "0.000005Remove");
  page.eval("state.tokAt = steadyNow() - 30001");
  await page.eval("refreshTokens(false)");
  assert.equal(node.calls.filter((c) => c.method === "vez_call").length, reads + 4);

  const opts = [...page.$("sendAsset").options].map((o) => [o.value, o.textContent]);
  assert.deepEqual(opts, [
    ["", "DVRL"],
    [DEFAULT, "DVTT (token) · " + sh(DEFAULT)],
    [SEC, "SEC (token) · " + sh(SEC)],
  ]);
});

test("balance pass: a lock or a chain change ends it without a trace", async () => {
  for (const change of ["lockWallet()", "state.chainId = '79793'"]) {
    const page = tokenPage();
    const { node } = page;
    let release;
    const gate = new Promise((r) => (release = r));
    node.contracts[SEC.toLowerCase()] = contract({ balances: { [own]: 9n } });
    node.contracts[DEFAULT.toLowerCase()] = contract({ balances: { [own]: 9n } });
    page.setList([tok(), tok(DEFAULT, { symbol: "DVTT" })]);
    const slow = page.win.fetch;
    page.win.fetch = async (...a) => (await gate, slow(...a));
    const pass = page.eval("refreshTokens(false)");
    page.eval(change);
    release();
    await pass;
    assert.equal(node.calls.filter((c) => c.method === "vez_call").length, 1, change + ": no later token read");
    assert.equal(page.eval("state.tokBal.size"), 0, change);
  }
});

test("a new chain: the old chain's rows, balances and asset options go at once", async () => {
  const page = tokenPage();
  const { node } = page;
  node.contracts[DEFAULT.toLowerCase()] = contract({ balances: { [own]: 5n * E18 } });
  page.setList([tok(DEFAULT, { symbol: "DVTT", decimals: 18 })]);
  await page.eval("refreshTokens(true)");
  page.$("sendAsset").value = DEFAULT;
  assert.deepEqual(page.rowsText(), ["DVTT" + sh(DEFAULT) + "5Remove"]);

  node.chainId = 79793n;
  const old = page.win.fetch;
  page.win.fetch = (url, init) =>
    String(url).endsWith("api/config") ? Promise.resolve(new Response(JSON.stringify({ chainId: 79793 }))) : old(url, init);
  await page.eval("loadNetwork()");
  assert.equal(page.eval("state.chainId"), "79793");
  assert.deepEqual(page.rowsText(), ["No tokens added."]);
  assert.equal(page.eval("state.tokBal.size"), 0);
  assert.equal(page.eval("state.tokAt"), 0);
  assert.equal(page.$("sendAsset").options.length, 1);
});

test("a wallet open before the chain is known: no claim of an empty list, and its list once the chain is confirmed", async () => {
  const page = tokenPage();
  page.eval("state.chainId = null; state.cfg = null; renderTokens()");
  assert.deepEqual(page.rowsText(), ["…"]);
  // The load draws the list itself: no balance pass runs before the next refresh.
  await page.eval("loadNetwork()");
  assert.equal(page.eval("state.chainId"), "79791");
  assert.deepEqual(page.rowsText(), ["DVTT" + sh(DEFAULT) + "…Remove"]);
});

test("removing the chosen token resets the asset and the amount; removal keeps the default away", async () => {
  const page = tokenPage();
  page.eval("renderTokens()");
  assert.deepEqual(page.rowsText(), ["DVTT" + sh(DEFAULT) + "…Remove"], "the default of chain 79791");
  page.$("sendAsset").value = DEFAULT;
  page.$("sendAmt").value = "12";
  page.$("tokens").querySelector("button").click();
  assert.deepEqual(page.dialog().rows, [
    ["Symbol", "DVTT"],
    ["Contract", DEFAULT],
    "Only removes it from this list. Your tokens stay on the chain and you can add it again.",
  ]);
  assert.equal(page.dialog().ok, "Remove");
  page.click("mOk");
  await settle();
  assert.deepEqual(page.stored(), []);
  assert.deepEqual(page.rowsText(), ["No tokens added."]);
  assert.equal(page.$("sendAsset").value, "");
  assert.equal(page.$("sendAmt").value, "", "a token amount never carries over to DVRL");
  assert.equal(page.$("sendErr").textContent, "The selected token was removed: asset switched to DVRL, amount cleared.");

  // Changing the asset by hand clears the amount and the error line.
  page.setList([tok()]);
  page.eval("renderTokens()");
  page.$("sendAmt").value = "3";
  page.$("sendAsset").value = SEC;
  page.$("sendAsset").dispatchEvent(new page.win.Event("change"));
  assert.equal(page.$("sendAmt").value, "");
  assert.equal(page.$("sendErr").textContent, "");
});

// Runs the add flow up to the second dialog, or to the first dialog's error.
async function lookUp(page, address) {
  page.click("btnAddToken");
  assert.equal(page.dialog().title, "Add token");
  page.$("tokAddr").value = address;
  page.key("tokAddr", "Enter");
  await until(() => page.$("mErr").textContent || page.dialog().title !== "Add token");
  return page.$("mErr").textContent;
}

test("adding: each lookup failure stays in the first dialog with its message", async () => {
  const hostile = addrOf(0x99);
  const cases = [
    ["not an address", "Q123", null, "Invalid recipient address. DVRL addresses start with Q followed by 128 hex characters."],
    ["listed, other letter case", lower(DEFAULT), null, "This token is already in the list."],
    ["no contract: empty answers", hostile, "silent", "This address does not answer like a token contract."],
    ["37 decimals", hostile, contract({ decimals: 37 }), "This address does not answer like a token contract."],
    ["decimals reverts", hostile, contract({ decimals: undefined }), "This address does not answer like a token contract."],
    ["symbol dvrl", hostile, contract({ symbol: "dVrL" }), "This token's symbol is not allowed (only letters A–Z, digits and . _ -, at most 11, and not DVRL)."],
    ["balanceOf reverts with words", hostile, contract({ balanceOf: () => { throw { rpc: "call 555" }; } }), "This address does not answer like a token contract."],
  ];
  for (const [what, address, c, want] of cases) {
    const page = tokenPage();
    page.eval("renderTokens()");
    if (c) page.node.contracts[address.toLowerCase()] = c;
    assert.equal(await lookUp(page, address), want, what);
    assert.equal(page.dialog().title, "Add token", what);
    assert.equal(page.win.localStorage.getItem("dvrl.tokens.79791"), null, what + ": nothing stored");
  }
  // The server unreachable: the failure's own message.
  const page = tokenPage();
  page.node.fail.vez_call = { down: true };
  assert.equal(await lookUp(page, addrOf(0x98)), "Load failed");
});

test("adding: the second dialog's rows, the saved entry and its balance; name() may fail", async () => {
  const page = tokenPage();
  page.eval("renderTokens()");
  const address = addrOf(0x42);
  page.node.contracts[address.toLowerCase()] = contract({ decimals: 8, symbol: "AB.C", name: undefined, balances: { [own]: 123456789012n } });
  assert.equal(await lookUp(page, "  " + address + "\n"), "");
  assert.deepEqual(page.dialog(), {
    open: true,
    title: "Add this token?",
    rows: [
      ["Symbol", "AB.C"],
      ["Name", "—"],
      ["Decimals", "8"],
      ["Contract", address],
      ["Your balance", "1,234.56789012"],
      "Anyone can create a token with any name and symbol. Only add a token if you trust where the contract address came from.",
    ],
    err: "",
    ok: "Add token",
  });
  page.click("mOk");
  await settle();
  assert.deepEqual(page.stored().at(-1), { address, symbol: "AB.C", name: "", decimals: 8 });
  assert.deepEqual(page.rowsText(), ["DVTT" + sh(DEFAULT) + "…Remove", "AB.C" + sh(addrOf(0x42)) + "1,234.56789Remove"]);
});

test("adding: a lock, a chain change or a full list before the confirmation saves nothing", async () => {
  const changes = [
    ["lock", "lockWallet()"],
    ["chain change", "state.chainId = '79793'"],
    ["another wallet", `state.address = ${JSON.stringify(addrOf(0x11))}`],
    ["list filled meanwhile", `setTokens(Array.from({ length: 10 }, (_, i) => ({ address: "Q" + i.toString(16).padStart(2, "0").repeat(64), symbol: "T" + i, name: "", decimals: 0 })))`],
    ["added meanwhile", `setTokens([{ address: ${JSON.stringify(lower(addrOf(0x42)))}, symbol: "X", name: "", decimals: 0 }])`],
  ];
  for (const [what, change] of changes) {
    const page = tokenPage();
    page.eval("renderTokens()");
    page.node.contracts[addrOf(0x42).toLowerCase()] = contract();
    assert.equal(await lookUp(page, addrOf(0x42)), "");
    page.eval(change);
    const before = page.win.localStorage.getItem("dvrl.tokens.79791");
    if (page.visible("modal")) page.click("mOk");
    await settle();
    assert.equal(page.win.localStorage.getItem("dvrl.tokens.79791"), before, what);
    assert.equal(page.win.localStorage.getItem("dvrl.tokens.79793"), null, what);
  }
});

test("adding with ten tokens listed shows the limit and opens no dialog", () => {
  const page = tokenPage();
  page.setList(Array.from({ length: 12 }, (_, i) => tok(addrOf(i))));
  page.click("btnAddToken");
  assert.equal(page.visible("modal"), false);
  assert.equal(page.$("tokInfo").textContent, "At most 10 tokens.");
});

test("a redraw keeps the keyboard focus on the row's link or Remove button", async () => {
  const page = tokenPage({ explorer: "https://explorer.example/" });
  page.setList([{ address: DEFAULT, symbol: "DVTT", name: "DvrlTestToken", decimals: 18 }, tok()]);
  page.eval("renderTokens()");
  for (const [row, control] of [[1, "button"], [0, "a.tok-id"], [1, "a.tok-id"]]) {
    page.$("tokens").children[row].querySelector(control).focus();
    page.eval("renderTokens()");
    assert.equal(page.doc.activeElement, page.$("tokens").children[row].querySelector(control), `row ${row} ${control}`);
  }
  page.$("sendTo").focus();
  page.eval("renderTokens()");
  assert.equal(page.doc.activeElement, page.$("sendTo"), "focus elsewhere is left alone");

  // A redraw while the remove dialog is open: closing it gives the focus to the new button.
  const remove = () => page.$("tokens").children[1].querySelector("button");
  remove().focus();
  remove().click();
  assert.equal(page.visible("modal"), true);
  page.eval("renderTokens()");
  page.click("mCancel");
  await settle();
  assert.equal(page.doc.activeElement, remove());
});

test("after a removal the focus goes to the next row's Remove button, after the last to Add token", async () => {
  const third = "Q" + "7a".repeat(64);
  const page = tokenPage({ explorer: "https://explorer.example/" });
  page.setList([{ address: DEFAULT, symbol: "DVTT", name: "DvrlTestToken", decimals: 18 }, tok(), tok(third, { symbol: "THR" })]);
  page.eval("renderTokens()");
  const remove = async (row) => {
    const button = page.$("tokens").children[row].querySelector("button");
    button.focus();
    button.click();
    page.click("mOk");
    await settle();
  };
  const focused = () => {
    const a = page.doc.activeElement;
    return a.id || a.closest("#tokens > li").dataset.address + " " + a.textContent;
  };
  await remove(0);
  assert.equal(focused(), SEC + " Remove", "the row below took the removed row's place");
  await remove(1);
  assert.equal(focused(), "btnAddToken", "the last row had none below");
  await remove(0);
  assert.equal(focused(), "btnAddToken");
  assert.deepEqual(page.rowsText(), ["No tokens added."]);
});

test("a token balance breaks only after its group separators, and copies as its digits", () => {
  const page = tokenPage();
  page.setList([tok(SEC, { decimals: 0 }), tok("Q" + "7a".repeat(64), { symbol: "THR", decimals: 6 })]);
  page.eval(`state.tokBal.set(${JSON.stringify(SEC.toLowerCase())}, 1234567890n);
    state.tokBal.set(${JSON.stringify(("Q" + "7a".repeat(64)).toLowerCase())}, 999123456n)`);
  page.eval("renderTokens()");
  const [big, small] = [...page.$("tokens").querySelectorAll(".amt")];
  const pieces = (amt) => [...amt.childNodes].map((n) => (n.nodeType === 3 ? n.data : "<" + n.tagName.toLowerCase() + ">"));
  assert.deepEqual(pieces(big), ["1,", "<wbr>", "234,", "<wbr>", "567,", "<wbr>", "890"]);
  assert.equal(big.textContent, "1,234,567,890");
  assert.deepEqual(pieces(small), ["999.123456"], "the fraction is no group");
});
