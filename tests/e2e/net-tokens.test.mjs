// Tokens in the real window against the local test network: the default token, adding a token,
// a token send mined and checked in the contract's storage, removing, every hostile contract,
// hand-edited lists, refusals and the network guard. Keyboard and mouse both drive the flows.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import crypto from "node:crypto";
import { startNetwork } from "./lib/testnet.mjs";
import { addressOfSeed, importSeed, KEY as KEYS, openWallet, reloadPage } from "./lib/wallet.mjs";
import { checksumAddress, PLANCK, TOKENS } from "../../tools/testnet/server.mjs";

const PASSWORD = "token tests 42";
const SEED = "0x010000" + crypto.randomBytes(48).toString("hex");
const KEY = { ...KEYS, Down: "\uE015" };
const BAD = /[\u0000-\u001f\u007f-\u009f\u00ad\u061c\u115f\u1160\u180e\u200b-\u200f\u2028-\u202e\u2060-\u206f\u3164\ufe00-\ufe0f\ufeff\uffa0\ue000-\uf8ff]/;
const sh = (a) => a.slice(0, 10) + "…" + a.slice(-8);
const randomAddress = () => checksumAddress(crypto.randomBytes(64).toString("hex"));

let app;
let h;
let tn;
let address;

const exec = (script, args) => h.exec(script, args);
const click = (css) => h.click(css);
const visible = (id) => h.visible(id);
const text = (id) => h.text(id);
const until = (fn, message, timeout) => h.until(fn, message, timeout);
// Keys typed into an element (WebDriver focuses it first), as a user types them.
const type = async (css, keys) => app.session.cmd("POST", `/element/${await app.session.find(css)}/value`, { text: keys });
const press = (css, key) => type(css, KEY[key]);
const rows = () => exec("return [...document.querySelectorAll('#tokens > li')].map((li) => li.textContent)");
const dialog = () =>
  exec(`return { open: !document.getElementById("modal").classList.contains("hidden"),
    title: document.getElementById("mTitle").textContent, err: document.getElementById("mErr").textContent,
    rows: [...document.getElementById("mBody").children].map((n) => n.classList.contains("kv")
      ? [n.children[0].textContent, n.children[1].textContent] : n.textContent) }`);
const stored = () => exec("return localStorage.getItem('dvrl.tokens.79791')");

async function unlock() {
  await until(() => visible("vUnlock"), "the unlock view");
  await type("#unlockPw", PASSWORD + KEY.Enter);
  await until(() => visible("vMain"), "the main view", 120000);
}

// Opens the add dialog, types (or pastes) the address and looks it up, from the keyboard or with
// the mouse; resolves with the first dialog's error, or "" once the second dialog shows.
async function lookUp(contract, { mouse = false, paste = false } = {}) {
  if (mouse) await click("#btnAddToken");
  else await press("#btnAddToken", "Enter");
  await until(async () => (await dialog()).title === "Add token", "the add dialog");
  assert.equal(await exec("return document.activeElement.id"), "tokAddr", "the address field has the focus");
  if (paste) await exec("document.getElementById('tokAddr').value = arguments[0]", [contract]);
  await type("#tokAddr", paste ? (mouse ? "" : KEY.Enter) : contract + (mouse ? "" : KEY.Enter));
  if (mouse) await click("#mOk");
  await until(async () => {
    const d = await dialog();
    return d.err || d.title === "Add this token?";
  }, "the lookup of " + contract);
  return (await dialog()).err;
}

async function closeDialog() {
  await press("#mCancel", "Escape");
  await until(async () => !(await dialog()).open, "the dialog to close");
}

async function review() {
  await exec("document.getElementById('sendErr').textContent = ''");
  await click("#btnReview");
  await until(async () => (await text("sendErr")) || (await dialog()).open, "the review to end");
  return text("sendErr");
}

before(async () => {
  tn = await startNetwork({ chainId: 79791n });
  ({ app, h } = await openWallet());
});
after(async () => {
  await app?.close();
  await tn?.stop();
});

test("a new wallet on chain 79791 shows the default token with its balance", async () => {
  // A wallet the chain has never seen, funded before it opens so that the first pass finds it.
  address = await addressOfSeed(app, SEED);
  tn.net.fund(address, 10n * PLANCK);
  await importSeed(app, SEED, PASSWORD);
  await until(async () => (await rows())[0]?.includes("1,000"), "the default token's balance");
  assert.deepEqual(await rows(), ["DVTT" + sh(TOKENS.default) + "1,000Remove"]);
  const href = await exec("return document.querySelector('#tokens a.tok-id').href");
  assert.equal(href, tn.url.replace(/\/$/, "") + "/explorer/address/" + TOKENS.default);
  assert.deepEqual(await exec("return [...document.getElementById('sendAsset').options].map((o) => o.textContent)"), [
    "DVRL",
    "DVTT (token) · " + sh(TOKENS.default),
  ]);
  assert.equal(await stored(), null, "the default is not written until the list changes");
});

test("a balance pass keeps the keyboard focus on the token row's control", async () => {
  await exec("document.getElementById('btnAddToken').focus()");
  await h.press(KEY.Tab, KEY.Tab);
  const focused = () => exec("const a = document.activeElement; return [a.tagName, a.textContent, a.closest('#tokens > li')?.dataset.address]");
  assert.deepEqual(await focused(), ["BUTTON", "Remove", TOKENS.default]);
  await exec("document.querySelector('#tokens > li').dataset.old = ''; refreshTokens(true)"); // as the timers after a send
  await until(() => exec("return document.querySelector('#tokens > li').dataset.old === undefined"), "the pass to redraw the rows");
  assert.deepEqual(await focused(), ["BUTTON", "Remove", TOKENS.default]);
  // A pass while the remove dialog is open: closing it gives the focus back to the button.
  await h.press(KEY.Enter);
  await until(async () => (await dialog()).title === "Remove token?", "the remove dialog");
  await exec("document.querySelector('#tokens > li').dataset.old = ''; refreshTokens(true)");
  await until(() => exec("return document.querySelector('#tokens > li').dataset.old === undefined"), "the pass to redraw the rows");
  await h.press(KEY.Escape);
  await until(async () => !(await dialog()).open, "the dialog to close");
  assert.deepEqual(await focused(), ["BUTTON", "Remove", TOKENS.default]);
});

test("the clock set back an hour after a pass: the token balance still updates at the pass's pace", async (t) => {
  const reads = () => tn.net.requests.filter((r) => r.what === "vez_call").length;
  const at = await exec("return state.tokAt");
  await exec("refreshTokens(true)");
  await until(() => exec("return state.tokAt !== arguments[0] && tokPass === null", [at]), "a balance pass");
  // The page's wall clock an hour back, as a user or a time sync may set it.
  await exec("window.__wall = Date.now; Date.now = () => window.__wall.call(Date) - 3600 * 1000");
  const before = reads();
  const started = Date.now();
  tn.net.fundToken(TOKENS.default, address, 5n * PLANCK);
  let updated = false;
  try {
    await until(async () => (await rows())[0]?.includes("1,005"), "the new balance with the clock set back", 45000);
    updated = true;
  } finally {
    const s = ((Date.now() - started) / 1000).toFixed(1);
    t.diagnostic(`figure: clock set back an hour: after ${s} s the balance is ${updated ? "updated" : "stale"}, ${reads() - before} vez_call`);
    await exec("Date.now = window.__wall");
    tn.net.fundToken(TOKENS.default, address, -5n * PLANCK);
    await exec("refreshTokens(true)");
  }
  await until(async () => (await rows())[0]?.includes("1,000Remove"), "the balance back");
});

test("adding a second token by its address reads name, symbol and decimals from the contract", async () => {
  tn.net.fundToken(TOKENS.second, address, 25500000n);
  assert.equal(await lookUp(TOKENS.second), "");
  assert.deepEqual((await dialog()).rows, [
    ["Symbol", "SEC"],
    ["Name", "Second Token"],
    ["Decimals", "6"],
    ["Contract", TOKENS.second],
    ["Your balance", "25.5"],
    "Anyone can create a token with any name and symbol. Only add a token if you trust where the contract address came from.",
  ]);
  await press("#mOk", "Enter");
  await until(async () => !(await dialog()).open, "the dialog to close");
  assert.deepEqual(await rows(), ["DVTT" + sh(TOKENS.default) + "1,000Remove", "SEC" + sh(TOKENS.second) + "25.5Remove"]);
  assert.deepEqual(JSON.parse(await stored()).map((e) => e.symbol), ["DVTT", "SEC"]);

  // The same contract again is refused: in other letter case, and pasted with white space that
  // the core trims around an address (U+0085 among it, which a page's trim() keeps).
  for (const [contract, paste] of [
    [TOKENS.second.toLowerCase().replace(/^q/, "Q"), false],
    [" " + TOKENS.second + "\u0085", true],
  ]) {
    assert.equal(await lookUp(contract, { paste }), "This token is already in the list.", JSON.stringify(contract));
    await closeDialog();
  }
});

test("a token send: confirmation rows, checked signature, pending, mined, balances moved exactly", async () => {
  const to = randomAddress();
  await click(`#sendAsset option[value="${TOKENS.second}"]`);
  assert.equal(await exec("return document.getElementById('sendAsset').value"), TOKENS.second);
  await type("#sendTo", to);
  await type("#sendAmt", "10,25");
  const nativeBefore = tn.net.balanceOf(address);
  assert.equal(await review(), "");
  assert.deepEqual((await dialog()).rows, [
    ["Network", "Testnet (chain 79791)"],
    ["Token", "SEC"],
    ["Contract", TOKENS.second],
    ["To", to],
    ["Amount", "10.25 SEC"],
    ["Max fee", (await dialog()).rows[5][1]],
    "Token name and symbol are set by whoever created the contract. Check the contract address above.",
    "Sent transactions cannot be cancelled. Double-check the address.",
  ]);
  assert.match((await dialog()).rows[5][1], /^\d+\.\d{1,9} DVRL$|^\d+ DVRL$/);
  await press("#mOk", "Enter");
  await until(async () => !(await dialog()).open, "the send to finish", 60000);
  assert.equal(await text("feeInfo"), "Sent. The transaction should be in a block within 6 to 12 seconds.");
  assert.equal(await exec("return document.getElementById('sendAmt').value"), "");

  const tx = tn.net.received.at(-1);
  assert.equal(tx.verified, true);
  assert.equal(tx.from.toLowerCase(), address.toLowerCase());
  assert.equal(tx.to.toLowerCase(), TOKENS.second.toLowerCase());
  assert.equal(tx.value, 0n);
  assert.equal(tx.chainId, 79791n);
  assert.equal(tx.data, "a9059cbb" + to.slice(1).toLowerCase() + (10250000).toString(16).padStart(128, "0"));
  assert.ok(tx.gas <= 300000n);

  const histRows = () => exec("return [...document.querySelectorAll('#hist > li')].map((li) => li.textContent)");
  await until(async () => (await histRows()).some((r) => r.includes("Waiting for a block")), "the pending row");
  const pendingRow = (await histRows()).find((r) => r.includes("Waiting for a block"));
  assert.ok(pendingRow.includes("Sent to " + sh(to)) && pendingRow.includes("−10.25 SEC"), pendingRow);

  await tn.net.mine();
  await until(async () => (await histRows()).some((r) => r.includes("Contract call (SEC)")), "the mined token row", 30000);
  assert.ok(!(await histRows()).some((r) => r.includes("Waiting for a block")));
  assert.equal(tn.net.tokenBalanceOf(TOKENS.second, address), 25500000n - 10250000n);
  assert.equal(tn.net.tokenBalanceOf(TOKENS.second, to), 10250000n);
  assert.equal(tn.net.tokenBalanceOf(TOKENS.default, address), 1000n * PLANCK);
  const fee = tn.net.feeCharged(tx.hash);
  assert.ok(fee > 0n);
  assert.equal(tn.net.balanceOf(address), nativeBefore - fee, "the native balance pays only the fee");
  // The forced pass after the send shows the new balance well before the 30 s rhythm would.
  await until(async () => (await rows())[1]?.includes("15.25"), "the new token balance", 25000);
});

test("a token send whose connection is lost after the node took it: the dialog closes as may-have-gone, and a DVRL send warns", async () => {
  const to = randomAddress();
  const received = tn.net.received.length;
  await click(`#sendAsset option[value="${TOKENS.second}"]`);
  await exec("document.getElementById('sendTo').value = arguments[0]; document.getElementById('sendAmt').value = '1'", [to]);
  assert.equal(await review(), "");
  tn.net.hostile.hang.add("vez_sendRawTransaction");
  try {
    await press("#mOk", "Enter");
    await until(() => tn.net.held === 1, "the node to take the transfer and hold its answer");
    await tn.stop();
    await until(async () => !(await dialog()).open, "the dialog to close");
  } finally {
    tn.net.hostile.hang.delete("vez_sendRawTransaction");
    await tn.restart();
  }
  assert.equal(await text("feeInfo"), "The transaction may have been sent: no clear answer came back. Look for it in the list below before sending again.");
  assert.deepEqual(await exec("return [document.getElementById('sendTo').value, document.getElementById('sendAmt').value]"), ["", ""]);
  assert.equal(tn.net.received.length - received, 1);
  const histRows = () => exec("return [...document.querySelectorAll('#hist > li')].map((li) => li.textContent)");
  await until(async () => (await histRows()).some((r) => r.includes("Waiting for a block") && r.includes("−1 SEC")), "the pending row", 30000);

  await click('#sendAsset option[value=""]');
  await exec("document.getElementById('sendTo').value = arguments[0]; document.getElementById('sendAmt').value = '0.1'", [to]);
  assert.equal(await review(), "");
  assert.ok((await dialog()).rows.includes("A transaction that may have been sent is still waiting for a block. Check the list below before sending again."));
  await closeDialog();
  await tn.net.mine();
  await until(async () => !(await histRows()).some((r) => r.includes("Waiting for a block")), "the transfer to be mined", 30000);
  assert.equal(tn.net.tokenBalanceOf(TOKENS.second, to), 1000000n);
});

test("hostile contracts: refused with the fixed message, or shown cleaned and bounded", async () => {
  const refused = [
    ["dvrlSymbol", "This token's symbol is not allowed (only letters A–Z, digits and . _ -, at most 11, and not DVRL)."],
    ["decimals37", "This address does not answer like a token contract."],
    ["words32", "This address does not answer like a token contract."],
    ["revertBalance", "This address does not answer like a token contract."],
    ["silent", "This address does not answer like a token contract."],
  ];
  for (const [i, [tag, want]] of refused.entries()) {
    assert.equal(await lookUp(TOKENS[tag], { mouse: i % 2 === 1 }), want, tag);
    await closeDialog();
  }
  // Names: control, format and private-use characters dropped; at most 32 units.
  assert.equal(await lookUp(TOKENS.ctrlName), "");
  const ctrlName = (await dialog()).rows[1][1];
  assert.equal(ctrlName, "SafeNIOCCoin");
  await press("#mOk", "Enter");
  await until(async () => !(await dialog()).open, "the dialog to close");
  assert.equal(await lookUp(TOKENS.longName), "");
  const longName = (await dialog()).rows[1][1];
  assert.ok(longName.length <= 32 && longName.length > 0, longName);
  assert.ok("A Token Whose Name Runs On Far Past Thirty-Two Units".startsWith(longName));
  await click("#mOk");
  await until(async () => !(await dialog()).open, "the dialog to close");

  const list = JSON.parse(await stored());
  assert.deepEqual(list.map((e) => e.symbol), ["DVTT", "SEC", "CTRL", "LONG"]);
  for (const e of list) assert.ok(!BAD.test(e.name) && e.name.length <= 32, JSON.stringify(e.name));
  const all = await rows();
  assert.equal(all.length, 4);
  for (const r of all) assert.ok(!BAD.test(r), JSON.stringify(r));
  // The refresh carries on: the network dot is still green after a round.
  await until(() => exec("return document.getElementById('netDot').className === 'dot ok'"), "the refresh");

  // A balance as large as the contract's word holds wraps beside its token, inside the card.
  const was = tn.net.tokenBalanceOf(TOKENS.default, address);
  tn.net.fundToken(TOKENS.default, address, 2n ** 256n - 1n - was);
  let fits;
  try {
    await exec("refreshTokens(true)");
    await until(async () => (await rows())[0].length > 80, "the large balance");
    fits = await exec(`const row = document.querySelector('#tokens > li'), card = document.getElementById('tokensCard').getBoundingClientRect();
      const sym = row.querySelector('.tok-sym').getBoundingClientRect(), addr = row.querySelector('.tok-id .mono').getBoundingClientRect();
      const amt = row.querySelector('.amt').getBoundingClientRect();
      return addr.width > 100 && amt.left >= sym.right && amt.bottom <= addr.top && amt.right <= card.right && document.documentElement.scrollWidth <= document.documentElement.clientWidth`);
  } finally {
    tn.net.fundToken(TOKENS.default, address, was - tn.net.tokenBalanceOf(TOKENS.default, address));
    await exec("refreshTokens(true)");
  }
  assert.equal(fits, true);
});

test("a list edited by hand: bad entries dropped, at most ten, a non-array gives the default", async () => {
  const entry = (address, symbol, over = {}) => ({ address, symbol, name: symbol + " token", decimals: 18, ...over });
  const valid = [
    entry(TOKENS.default, "DVTT"),
    entry(TOKENS.revertBalance, "BRK"),
    ...Array.from({ length: 10 }, (_, i) => entry(randomAddress(), "N" + i)),
  ];
  const invalid = [
    entry(TOKENS.ctrlName, "CTRL", { name: "Safe\u202eNIOC\u0007Coin" }),
    entry(TOKENS.second, "SEC", { decimals: "6" }),
    entry(TOKENS.dvrlSymbol, "dvrl"),
    entry(TOKENS.longName, "LONG", { name: "x".repeat(33) }),
    entry(TOKENS.decimals37, "D37", { decimals: 37 }),
    entry("0x" + TOKENS.second.slice(1), "SEC"),
    "not an entry",
    null,
  ];
  await exec("localStorage.setItem('dvrl.tokens.79791', arguments[0])", [JSON.stringify([invalid[0], valid[0], ...invalid.slice(1), ...valid.slice(1)])]);
  // Lock and unlock: the card is drawn anew and the first pass reads at once.
  await click("#btnLock");
  await unlock();
  await until(async () => (await text("tokInfo")) === "Could not read token balances.", "the failed reads to show");
  const shown = await rows();
  assert.deepEqual(shown.map((r) => r.split("Q")[0]), ["DVTT", "BRK", "N0", "N1", "N2", "N3", "N4", "N5", "N6", "N7"]);
  assert.ok(shown[0].includes("1,000"), "the readable token still shows its balance");
  assert.ok(shown[1].includes("…"), "the reverting one keeps no balance");
  assert.equal((await exec("return document.getElementById('sendAsset').options.length")), 11);

  for (const [raw, want] of [
    ["{}", ["DVTT"]],
    ["not json", ["DVTT"]],
    ["[]", ["No tokens added."]],
  ]) {
    await exec("localStorage.setItem('dvrl.tokens.79791', arguments[0]); renderTokens()", [raw]);
    assert.deepEqual((await rows()).map((r) => r.split("Q")[0]), want, raw);
  }
});

test("removing a token takes its row away, also after a reload", async () => {
  await exec("localStorage.setItem('dvrl.tokens.79791', arguments[0]); renderTokens()", [
    JSON.stringify([
      { address: TOKENS.default, symbol: "DVTT", name: "DvrlTestToken", decimals: 18 },
      { address: TOKENS.second, symbol: "SEC", name: "Second Token", decimals: 6 },
    ]),
  ]);
  // The asset from the keyboard: DVRL, DVTT, SEC.
  await type("#sendAsset", KEY.Down + KEY.Down);
  assert.equal(await exec("return document.getElementById('sendAsset').value"), TOKENS.second);
  await type("#sendAmt", "1");
  await press("#tokens > li:nth-child(2) button", "Enter");
  assert.deepEqual((await dialog()).rows, [
    ["Symbol", "SEC"],
    ["Contract", TOKENS.second],
    "Only removes it from this list. Your tokens stay on the chain and you can add it again.",
  ]);
  await press("#mOk", "Enter");
  await until(async () => (await rows()).length === 1, "the row to go");
  assert.equal(await text("sendErr"), "The selected token was removed: asset switched to DVRL, amount cleared.");
  assert.equal(await exec("return document.getElementById('sendAsset').value"), "");
  assert.equal(await exec("return document.getElementById('sendAmt').value"), "");

  // The configuration held back across the reload: until the chain is known the card cannot know
  // its list and claims nothing; once it is, the list shows.
  tn.net.hostile.hang.add("api/config");
  try {
    await reloadPage(app);
    await unlock();
    assert.deepEqual(await rows(), ["…"]);
  } finally {
    tn.net.hostile.hang.delete("api/config");
  }
  await until(async () => (await rows()).map((r) => r.split("Q")[0]).join() === "DVTT", "the list once the chain is known", 60000);
  assert.deepEqual(JSON.parse(await stored()).map((e) => e.symbol), ["DVTT"]);
});

test("a token removed while its send reads slow balances: no confirmation of it follows", async () => {
  await exec("localStorage.setItem('dvrl.tokens.79791', arguments[0]); renderTokens()", [
    JSON.stringify([
      { address: TOKENS.default, symbol: "DVTT", name: "DvrlTestToken", decimals: 18 },
      { address: TOKENS.second, symbol: "SEC", name: "Second Token", decimals: 6 },
    ]),
  ]);
  await click(`#sendAsset option[value="${TOKENS.second}"]`);
  await exec("document.getElementById('sendTo').value = arguments[0]", [randomAddress()]);
  await type("#sendAmt", "1");
  tn.net.slowCalls.set(TOKENS.second, 4000);
  try {
    await click("#btnReview");
    await press("#tokens > li:nth-child(2) button", "Enter");
    await until(async () => (await dialog()).title === "Remove token?", "the remove dialog");
    await press("#mOk", "Enter");
    await until(async () => (await rows()).length === 1, "the row to go");
    await until(() => exec("return !document.getElementById('btnReview').disabled"), "the review to end", 30000);
  } finally {
    tn.net.slowCalls.clear();
  }
  assert.equal((await dialog()).open, false);
  assert.equal(await text("sendErr"), "The selected token was removed: asset switched to DVRL, amount cleared.");
  await exec("document.getElementById('sendTo').value = ''");
});

test("token send refusals in the window, and the network guard holding token sends", async () => {
  await until(async () => (await rows())[0]?.includes("1,000"), "the balance");
  await click(`#sendAsset option[value="${TOKENS.default}"]`);
  await type("#sendTo", TOKENS.default.toLowerCase().replace(/^q/, "Q"));
  await type("#sendAmt", "1");
  assert.equal(await review(), "Do not send tokens to the token contract itself: they would be lost.");
  // Pasted with U+0085 around it, which the core trims like any white space, it is the same address.
  for (const [recipient, want] of [
    [TOKENS.default + "\u0085", "Do not send tokens to the token contract itself: they would be lost."],
    ["\u0085" + address, "That is your own address."],
  ]) {
    await exec("document.getElementById('sendTo').value = arguments[0]", [recipient]);
    assert.equal(await review(), want, JSON.stringify(recipient));
  }
  const to = randomAddress();
  await exec("document.getElementById('sendTo').value = arguments[0]", [to]);
  await exec("document.getElementById('sendAmt').value = '1000.000000000000000001'");
  assert.equal(await review(), "Insufficient token balance (you have 1,000 DVTT).");

  // A confirmation open while the network is reset refuses at its OK button.
  await exec("document.getElementById('sendAmt').value = '2'");
  assert.equal(await review(), "");
  await tn.restart({ chainId: 79793n }); // a new chain: nothing received yet
  await until(() => visible("netChanged"), "the network bar", 30000);
  await press("#mOk", "Enter");
  await until(async () => (await dialog()).err, "the refusal in the dialog");
  assert.equal((await dialog()).err, "The node changed chain ID; stopping for safety.");
  await closeDialog();
  assert.equal(tn.net.received.length, 0, "nothing was sent");

  // While the change waits for the user, a token send does not start. The new chain lists no
  // tokens, so a token is put back on its list by hand first.
  await exec("localStorage.setItem('dvrl.tokens.79793', arguments[0]); renderTokens()", [
    JSON.stringify([{ address: TOKENS.default, symbol: "DVTT", name: "", decimals: 18 }]),
  ]);
  await click(`#sendAsset option[value="${TOKENS.default}"]`);
  await exec("document.getElementById('sendTo').value = arguments[0]; document.getElementById('sendAmt').value = '1'", [to]);
  assert.equal(await review(), "The network changed. Confirm the new network in the yellow bar first.");
  assert.equal(tn.net.received.length, 0);
});
