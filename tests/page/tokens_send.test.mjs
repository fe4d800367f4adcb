// The token send: units, every refusal in its order, the confirmation, signing, the pending
// entry and the network guard.
import { test } from "node:test";
import assert from "node:assert/strict";
import { settle, until } from "./lib/page.mjs";
import { tokenPage, contract, tok, lower, OWN, OTHER, SEC } from "./lib/tokens.mjs";

const E18 = 10n ** 18n;

test("units: fmtUnits, plainUnits and parseUnits", () => {
  const page = tokenPage();
  const w = page.win;
  const fmts = [
    [0n, 18, 6, "0"],
    [10n ** 24n, 18, 6, "1,000,000"],
    [1234567n, 7, 6, "0.123456"],
    [1234567n, 7, 7, "0.1234567"],
    [1234567n, 0, 6, "1,234,567"],
    [1500000n, 6, 6, "1.5"],
    [123456789012345678901n, 18, 18, "123.456789012345678901"],
  ];
  for (const [v, d, digits, want] of fmts) assert.equal(w.fmtUnits(v, d, digits), want, `fmtUnits ${v} ${d} ${digits}`);
  assert.equal(w.fmtUnits(1234567n, 7), "0.123456", "six digits by default");
  for (const [v, d, want] of [
    [1500000n, 6, "1.5"],
    [10n ** 24n, 18, "1000000"],
    [1n, 18, "0.000000000000000001"],
    [7n, 0, "7"],
  ]) {
    assert.equal(w.plainUnits(v, d), want, `plainUnits ${v}`);
  }

  const parses = [
    ["1,5", 6, 1500000n],
    ["1 000", 6, 1000000000n],
    [" 2.000001\n", 6, 2000001n],
    ["0.000001", 6, 1n],
    ["007", 0, 7n],
    ["1.1234567", 6, "At most 6 decimal places for this token."],
    ["1.0000000", 6, "At most 6 decimal places for this token."],
    ["1.0", 0, "At most 0 decimal places for this token."],
    ["0.000000", 6, "Invalid amount."],
    ["0", 18, "Invalid amount."],
    ["", 6, "Amount must be digits with one decimal point, e.g. 12.5"],
    ["1.2.3", 6, "Amount must be digits with one decimal point, e.g. 12.5"],
    ["1,2,3", 6, "Amount must be digits with one decimal point, e.g. 12.5"],
    ["-1", 6, "Amount must be digits with one decimal point, e.g. 12.5"],
    ["1e3", 6, "Amount must be digits with one decimal point, e.g. 12.5"],
    [".5", 6, "Amount must be digits with one decimal point, e.g. 12.5"],
    ["\u0661", 6, "Amount must be digits with one decimal point, e.g. 12.5"],
  ];
  for (const [text, d, want] of parses) {
    if (typeof want === "bigint") assert.equal(w.parseUnits(text, d), want, text);
    else assert.throws(() => w.parseUnits(text, d), { message: want }, text);
  }
});

// A page whose wallet can send 5 SEC to OTHER; `break` lists what each step fixes.
function sendPage() {
  const page = tokenPage();
  page.node.contracts[SEC.toLowerCase()] = contract({ balances: { [OWN.toLowerCase()]: 5000000n } });
  page.setList([tok()]);
  page.eval("renderTokens()");
  page.$("sendAsset").value = SEC;
  page.review = async () => {
    page.$("sendErr").textContent = "";
    page.click("btnReview");
    await until(() => page.$("sendErr").textContent || page.visible("modal"));
    return page.$("sendErr").textContent;
  };
  return page;
}

test("token send: every refusal in its order, with its text, and nothing signed", async () => {
  const page = sendPage();
  const { node, win } = page;
  const sec = node.contracts[SEC.toLowerCase()];
  // Everything starts broken; each step mends the one refusal that shows, so an earlier check
  // always wins over a later one.
  page.$("sendTo").value = "Q1234";
  page.$("sendAmt").value = "1.2.3";
  page.eval('state.cfg_ = state.cfg; state.cfg = null; state.outdated = true; state.netChanged = { from: "79793", to: "79791", label: "Testnet" }; state.balance = null;');
  node.chainId = 79793n;
  sec.balances[OWN.toLowerCase()] = 1n;
  sec.transfer = () => {
    throw { rpc: "execution reverted: \u202eCALL 555-0100 FOR HELP" };
  };
  node.gas = 250001n;
  node.fail.vez_estimateGas = { rpc: "gas: visit evil.example" };

  const steps = [
    ["Invalid recipient address. DVRL addresses start with Q followed by 128 hex characters.", () => (page.$("sendTo").value = lower(OWN))],
    ["That is your own address.", () => (page.$("sendTo").value = " " + lower(SEC) + " ")],
    ["Do not send tokens to the token contract itself: they would be lost.", () => (page.$("sendTo").value = " " + OTHER + "\n")],
    ["Amount must be digits with one decimal point, e.g. 12.5", () => (page.$("sendAmt").value = "1.1234567")],
    ["At most 6 decimal places for this token.", () => (page.$("sendAmt").value = "0.000000")],
    ["Invalid amount.", () => (page.$("sendAmt").value = "2,5")],
    ["Cannot reach node: ", () => page.eval("state.cfg = state.cfg_")],
    [win.t("outdated"), () => page.eval("state.outdated = false")],
    ["The network changed. Confirm the new network in the yellow bar first.", () => page.eval("state.netChanged = null")],
    ["The node changed chain ID; stopping for safety.", () => (node.chainId = 79791n)],
    ["Insufficient token balance (you have 0.000001 SEC).", () => (sec.balances[OWN.toLowerCase()] = 2500000n)],
    ["The token contract refused this transfer.", () => (sec.transfer = false)],
    ["The token contract refused this transfer.", () => (sec.transfer = true)],
    ["The token contract refused this transfer.", () => delete node.fail.vez_estimateGas],
    ["The network asked for an unusually large fee. Not sending for safety.", () => (node.gas = 250000n)],
  ];
  for (const [want, mend] of steps) {
    assert.equal(await page.review(), want);
    assert.equal(page.visible("modal"), false);
    mend();
  }
  assert.equal(page.eval("state.tokBal.get(" + JSON.stringify(SEC.toLowerCase()) + ")"), 2500000n, "the review stored the balance it read");
  // The fee ceiling: 250000 gas × 1.2 is exactly 300000 and passes; a dearer block does not.
  node.baseFee = 2n * 10n ** 12n;
  assert.equal(await page.review(), "The network asked for an unusually large fee. Not sending for safety.");
  node.baseFee = 10n ** 9n;
  assert.equal(await page.review(), "Balance too low to pay the fee.", "no native balance read yet");
  page.eval("state.balance = 300000n * 3000000000n - 1n");
  assert.equal(await page.review(), "Balance too low to pay the fee.");
  assert.equal(page.core.signed.length, 0);
  assert.equal(node.sent.length, 0);
  assert.ok(!page.$("sendErr").textContent.includes("555") && !page.$("sendErr").textContent.includes("evil"));
  page.eval("state.balance = 300000n * 3000000000n");
  assert.equal(await page.review(), "");
  assert.equal(page.dialog().title, "Confirm send");
  assert.equal(page.$("btnReview").textContent, "Estimating fee…");
  assert.equal(page.$("btnReview").disabled, true);
});

test("token send: the dry run is the transfer itself, the confirmation rows, the signed call and the pending entry", async () => {
  const page = sendPage();
  const { node } = page;
  page.$("sendTo").value = "  " + OTHER + " ";
  page.$("sendAmt").value = "1 234,5";
  node.contracts[SEC.toLowerCase()].balances[OWN.toLowerCase()] = 2000n * 10n ** 6n;
  const seenCalls = [];
  node.contracts[SEC.toLowerCase()].transfer = (to, amount, call) => (seenCalls.push({ to, amount, from: call.from }), true);
  page.eval("state.balance = 10n ** 18n");
  assert.equal(await page.review(), "");
  assert.deepEqual(seenCalls, [{ to: OTHER, amount: "1234500000", from: OWN }]);
  const est = node.calls.find((c) => c.method === "vez_estimateGas");
  assert.deepEqual(Object.keys(est.params[0]), ["from", "to", "data"]);
  assert.equal(est.params[0].to, SEC);
  // gas 50000 × 1.2 = 60000, fee cap 2 × 1 gwei + 1 gwei
  assert.deepEqual(page.dialog(), {
    open: true,
    title: "Confirm send",
    rows: [
      ["Network", "Testnet (chain 79791)"],
      ["Token", "SEC"],
      ["Contract", SEC],
      ["To", OTHER],
      ["Amount", "1,234.5 SEC"],
      ["Max fee", "0.00018 DVRL"],
      "Token name and symbol are set by whoever created the contract. Check the contract address above.",
      "Sent transactions cannot be cancelled. Double-check the address.",
    ],
    err: "",
    ok: "Sign and send",
  });
  assert.equal(page.$("feeInfo").textContent, "");

  const timers = [];
  const arm = page.win.setTimeout;
  page.win.setTimeout = (fn, ms, ...rest) => (timers.push({ fn, ms }), arm(fn, ms, ...rest));
  const t0 = Date.now();
  page.click("mOk");
  await until(() => !page.visible("modal"));
  assert.equal(page.core.signed.length, 1);
  const req = page.core.signed[0];
  assert.deepEqual(Object.keys(req).sort(), ["chainId", "data", "feeCap", "from", "gas", "nonce", "tip", "to", "value"]);
  assert.deepEqual(
    { chainId: req.chainId, nonce: req.nonce, tip: req.tip, feeCap: req.feeCap, gas: req.gas, value: req.value, to: req.to, from: req.from },
    { chainId: "0x137af", nonce: "0x3", tip: "0x3b9aca00", feeCap: "0xb2d05e00", gas: "0xea60", value: "0x0", to: SEC, from: OWN },
  );
  assert.equal(req.data, page.eval(`dvrlWallet.tokenData("transfer", ${JSON.stringify(OTHER)}, "1234500000").value`));
  assert.deepEqual(node.sent, ["0x02" + "1".padStart(64, "0")]);
  const pending = page.eval("getPending()");
  assert.equal(pending.length, 1);
  const { time, ...rest } = JSON.parse(JSON.stringify(pending[0]));
  assert.deepEqual(rest, { hash: "0x" + "1".padStart(64, "0"), from: OWN, to: OTHER, value: "0x0", token: { symbol: "SEC", amount: "1,234.5" } });
  assert.ok(time >= t0 && time <= Date.now());
  assert.equal(page.$("sendTo").value, "");
  assert.equal(page.$("sendAmt").value, "");
  assert.equal(page.$("feeInfo").textContent, "Sent. The transaction should be in a block within 6 to 12 seconds.");
  await until(() => page.$("btnReview").disabled === false);

  // Two forced balance passes follow, at 8 s and 20 s, inside the 30 s pace.
  const rereads = timers.filter((x) => x.ms === 8000 || x.ms === 20000);
  assert.deepEqual(rereads.map((x) => x.ms), [8000, 20000]);
  const balanceReads = () => node.calls.filter((c) => c.method === "vez_call" && !("from" in c.params[0])).length;
  await settle();
  page.eval("state.tokAt = steadyNow()");
  for (const [i, { fn }] of rereads.entries()) {
    const before = balanceReads();
    fn();
    await until(() => balanceReads() === before + 1, "forced pass " + i);
  }
});

test("token send: a refused submission drops its pending entry; a lost connection keeps it, closes the dialog and warns the next send", async () => {
  const page = sendPage();
  const { node } = page;
  page.$("sendTo").value = OTHER;
  page.$("sendAmt").value = "1";
  assert.equal(await page.review(), "");
  node.fail.vez_sendRawTransaction = { rpc: "nonce too low" };
  page.click("mOk");
  await until(() => page.$("mErr").textContent);
  assert.equal(page.$("mErr").textContent, "nonce too low", "the submission shows the node's own message");
  assert.equal(page.eval("getPending().length"), 0);
  node.fail.vez_sendRawTransaction = { down: true };
  page.click("mOk");
  await until(() => !page.visible("modal"));
  assert.equal(page.eval("getPending().length"), 1, "the node may have it");
  assert.equal(page.$("feeInfo").textContent, "The transaction may have been sent: no clear answer came back. Look for it in the list below before sending again.");
  assert.deepEqual([page.$("sendTo").value, page.$("sendAmt").value], ["", ""]);
  assert.equal(page.core.signed.length, 2);
  const warned = () => [...page.$("mBody").querySelectorAll("p.warn")].map((p) => p.textContent);
  const warning = "A transaction that may have been sent is still waiting for a block. Check the list below before sending again.";
  page.$("sendTo").value = OTHER;
  page.$("sendAmt").value = "1";
  assert.equal(await page.review(), "");
  assert.ok(warned().includes(warning), "the next confirmation says so");
  page.click("mCancel");
  await until(() => !page.$("btnReview").disabled);
  // Once the history lists it, no confirmation warns any more.
  page.eval("setPending([])");
  assert.equal(await page.review(), "");
  assert.ok(!warned().includes(warning));
});

test("token send: the network guard holds an open confirmation, and a lock signs nothing", async () => {
  const page = sendPage();
  page.$("sendTo").value = OTHER;
  page.$("sendAmt").value = "1";
  const guards = [
    ["a change waiting for the user", "state.netChanged = { from: '79791', to: '79793', label: 'Testnet v2' }", "state.netChanged = null"],
    ["the configuration moved to another chain", "state.cfg = { ...state.cfg, chainId: '79793' }", "state.cfg = { ...state.cfg, chainId: '79791' }"],
  ];
  assert.equal(await page.review(), "");
  for (const [what, breakIt, mend] of guards) {
    page.eval(breakIt);
    page.click("mOk");
    await until(() => page.$("mErr").textContent);
    assert.equal(page.$("mErr").textContent, "The node changed chain ID; stopping for safety.", what);
    page.$("mErr").textContent = "";
    page.eval(mend);
  }
  assert.equal(page.core.signed.length, 0);
  page.eval("lockWallet()");
  await settle();
  assert.equal(page.visible("modal"), false);
  assert.equal(page.core.signed.length, 0);
  assert.equal(page.node.sent.length, 0);
  await until(() => page.$("btnReview").disabled === false);
});

test("Max for a token fills its whole balance, fees aside; errors hide the node's words", async () => {
  const page = sendPage();
  page.node.contracts[SEC.toLowerCase()].balances[OWN.toLowerCase()] = 1234500000n;
  page.eval("state.balance = 0n");
  page.click("btnMax");
  await until(() => page.$("sendAmt").value);
  assert.equal(page.$("sendAmt").value, "1234.5");
  page.node.fail.vez_call = { rpc: "reverted: send 1 DVRL to Qevil" };
  page.click("btnMax");
  await until(() => page.$("sendErr").textContent);
  assert.equal(page.$("sendErr").textContent, "The token contract refused this transfer.");

  // An answer that arrives after the user chose another asset fills nothing.
  delete page.node.fail.vez_call;
  page.$("sendAmt").value = "";
  page.$("sendErr").textContent = "";
  page.click("btnMax");
  page.$("sendAsset").value = "";
  await settle();
  assert.equal(page.$("sendAmt").value, "");
  assert.equal(page.$("sendErr").textContent, "");
});

test("token send: reads that outlive a lock, a removal of the chosen token or a change of asset open no confirmation", async () => {
  const cases = [
    ["locked", (page) => page.eval("lockWallet()"), ""],
    ["locked and unlocked", (page) => page.eval(`lockWallet(); state.address = ${JSON.stringify(OWN)}; state.balance = 10n ** 18n;`), ""],
    ["the token removed", (page) => {
      page.$("tokens").querySelector("button").click();
      page.click("mOk");
    }, "The selected token was removed: asset switched to DVRL, amount cleared."],
    ["another asset chosen", (page) => {
      page.$("sendAsset").value = "";
      page.$("sendAsset").dispatchEvent(new page.win.Event("change"));
    }, ""],
  ];
  for (const [what, change, err] of cases) {
    const page = sendPage();
    page.$("sendTo").value = OTHER;
    page.$("sendAmt").value = "1";
    page.eval(`{ const o = rpc; globalThis.gate = new Promise((r) => (globalThis.openGate = r));
      rpc = async (m, p) => { if (m === "vez_estimateGas") await gate; return o(m, p); }; }`);
    page.click("btnReview");
    await until(() => page.node.calls.some((c) => c.method === "vez_getTransactionCount"));
    change(page);
    await settle();
    page.eval("openGate()");
    await until(() => page.$("btnReview").disabled === false);
    await settle();
    assert.equal(page.visible("modal"), false, what);
    assert.equal(page.$("sendErr").textContent, err, what);
    assert.equal(page.core.signed.length, 0, what);
  }
});

test("token send: a listed address with white space around it is still the token's contract", async () => {
  const page = sendPage();
  page.setList([tok(" " + SEC + "\n")]);
  page.eval("renderTokens()");
  assert.equal(page.$("sendAsset").options[1].value, SEC);
  page.$("sendAsset").value = SEC;
  page.$("sendTo").value = lower(SEC);
  page.$("sendAmt").value = "1";
  assert.equal(await page.review(), "Do not send tokens to the token contract itself: they would be lost.");
});

test("white space is the core's: U+0085 is white space, U+FEFF is not, in amounts and addresses", () => {
  const page = tokenPage();
  const w = page.win;
  const trimAddress = page.eval("trimAddress");
  // A stand-in for the core's conversion; only whole amounts are asked of it here.
  page.core.wallet.toPlanck = (s) => ({ ok: true, value: "0x" + (BigInt(s) * E18).toString(16) });
  const cases = [
    ["\u0085", true],
    ["\u00a0", true],
    ["\u1680", true],
    ["\u2007", true],
    ["\u2028", true],
    ["\u3000", true],
    ["\u000b", true],
    ["\ufeff", false],
    ["\u200b", false],
    ["\u180e", false],
    ["\u001c", false],
  ];
  for (const [c, space] of cases) {
    const what = "U+" + c.codePointAt(0).toString(16).padStart(4, "0");
    const amount = c + "1" + c + "2" + c;
    if (space) {
      assert.equal(w.parseAmount(amount), 12n * E18, what);
      assert.equal(w.parseUnits(amount, 0), 12n, what);
      assert.equal(trimAddress(c + c + OTHER + c), OTHER, what);
    } else {
      assert.throws(() => w.parseAmount(amount), { message: w.t("amount_fmt") }, what);
      assert.throws(() => w.parseUnits(amount, 0), { message: w.t("amount_fmt") }, what);
      assert.equal(trimAddress(c + OTHER + c), c + OTHER + c, what);
    }
  }
  assert.equal(trimAddress(" Q1 \u0085 2 "), "Q1 \u0085 2", "white space inside stays");
});

test("a block answer that is no object stops the native and the token send alike", async () => {
  const page = sendPage();
  const { node } = page;
  page.core.wallet.toPlanck = (s) => ({ ok: true, value: "0x" + (BigInt(s) * E18).toString(16) });
  node.contracts[SEC.toLowerCase()].balances[OWN.toLowerCase()] = 5000000n;
  const answer = node.answer;
  let block;
  node.answer = (method, params) => (method === "vez_getBlockByNumber" ? { result: block } : answer(method, params));
  for (const bad of [0, "0x3b9aca00", true, null, [], ""]) {
    block = bad;
    const seen = [];
    for (const asset of ["", SEC]) {
      page.$("sendAsset").value = asset;
      page.$("sendTo").value = OTHER;
      page.$("sendAmt").value = "1";
      seen.push(await page.review());
      await until(() => page.$("btnReview").disabled === false);
      assert.equal(page.visible("modal"), false, JSON.stringify(bad) + " " + (asset || "DVRL"));
    }
    assert.ok(seen[0] !== "", JSON.stringify(bad));
    assert.equal(seen[1], seen[0], "the same refusal for " + JSON.stringify(bad));
  }
  assert.equal(page.core.signed.length, 0);
  // A block object still gives its base fee to both.
  block = { number: "0x10", baseFeePerGas: "0x3b9aca00" };
  page.$("sendAsset").value = SEC;
  page.$("sendTo").value = OTHER;
  page.$("sendAmt").value = "1";
  assert.equal(await page.review(), "");
  assert.equal(page.dialog().title, "Confirm send");
});
