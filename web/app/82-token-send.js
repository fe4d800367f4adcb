// The token send. Every transfer is rehearsed with vez_call and must answer true before anything
// is signed; the node's words from those calls are never shown.
"use strict";

const MAX_TOKEN_GAS = 300000n;

// Reads what the transfer needs from the node; every failure is a display message.
async function tokenFees(owner, tok, data) {
  let answers;
  try {
    answers = await Promise.all([
      rpc("vez_maxPriorityFeePerGas", [], SEND_LANE),
      rpc("vez_getBlockByNumber", ["latest", false], SEND_LANE),
      rpc("vez_getTransactionCount", [owner, "pending"], SEND_LANE),
      rpc("vez_estimateGas", [{ from: owner, to: tok.address, data }], SEND_LANE),
    ]);
  } catch (e) {
    throw tokErr(e);
  }
  const [tipText, block, nonceText, estimateText] = answers;
  const tip = big(tipText);
  const baseFee = baseFeeOf(block);
  const gas = (big(estimateText) * 12n) / 10n;
  const feeCap = 2n * baseFee + tip;
  return { tip, feeCap, gas, nonce: big(nonceText), maxFee: gas * feeCap };
}

// `current` tells whether the card still asks for this send (see sameSend). Resolves submit's
// outcome when the confirmation closed through OK, else "".
async function reviewToken(tok, current) {
  const owner = state.address;
  if (!owner) throw new Error(tErr("E_LOCKED"));
  const to = trimAddress($("sendTo").value);
  checkRecipient(to, owner);
  if (to.toLowerCase() === tok.address.toLowerCase()) throw new Error(t("tok_to_contract"));
  const amount = parseUnits($("sendAmt").value, tok.decimals);
  checkNetwork();

  const live = await liveChainId();
  const cfg = state.cfg;
  const symbol = tok.symbol || "?";

  let balance;
  try {
    balance = BigInt(await tokCallIn(SEND_LANE, tok.address, "balanceOf", owner));
  } catch (e) {
    throw tokErr(e);
  }
  if (state.address === owner) state.tokBal.set(tok.address.toLowerCase(), balance);
  if (amount > balance) {
    throw new Error(t("tok_insufficient", fmtUnits(balance, tok.decimals, tok.decimals) + " " + symbol));
  }

  const data = tokCore("tokenData", "transfer", to, amount.toString());
  let accepted;
  try {
    const result = await rpc("vez_call", [{ from: owner, to: tok.address, data }, "latest"], SEND_LANE);
    accepted = tokCore("tokenResult", "transfer", result);
  } catch (e) {
    throw tokErr(e);
  }
  // A token that answers false instead of reverting is never sent.
  if (accepted !== true) throw new Error(t("tok_call_failed"));

  const fee = await tokenFees(owner, tok, data);
  if (!current()) return "";
  if (fee.gas > MAX_TOKEN_GAS || fee.maxFee > MAX_FEE) throw new Error(t("fee_suspicious"));
  if (typeof state.balance !== "bigint" || fee.maxFee > state.balance) throw new Error(t("no_fee"));

  const amountText = fmtUnits(amount, tok.decimals, tok.decimals);
  $("feeInfo").textContent = "";
  const rows = [
    kv(t("k_network"), cfg.label + " (chain " + live + ")"),
    kv(t("k_token"), symbol),
    kv(t("k_contract"), tok.address, true),
    kv(t("k_to"), to, true),
    kv(t("k_amount"), amountText + " " + symbol),
    kv(t("k_fee"), fmtUp(fee.maxFee, 9) + " DVRL"),
    el("p", "warn", t("tok_send_warn")),
    ...unsureWarning(),
    el("p", "muted", t("irreversible")),
  ];
  let outcome = "";
  const ok = await modal(t("confirm_send"), rows, t("sign_send"), async () => {
    checkChainAtOk(cfg, live);
    const signed = await later(() =>
      W("signCall", {
        ...txFields(live, fee),
        value: "0x0",
        to: tok.address,
        data,
        from: owner,
      }),
    );
    const entry = { hash: signed.hash, from: owner, to, value: "0x0", time: Date.now(), token: { symbol: tok.symbol, amount: amountText } };
    outcome = await submit(signed, entry);
  });
  return ok ? outcome : "";
}
