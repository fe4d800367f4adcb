// Fees with their safety limits, Max, and the native send with its confirmation.
"use strict";

const MAX_GAS = 200000n;
const MAX_FEE = PLANCK; // the most any send may cost in fees
const PLAIN_GAS = 21000n;
const TOKEN_REFRESH_MS = [8000, 20000];

// The latest block's base fee, for the native and the token send alike: an answer that is no
// block object (0, a bare quantity, true) is unreadable, never a base fee of 0.
function baseFeeOf(block) {
  return big(block !== null && typeof block === "object" ? block.baseFeePerGas : undefined);
}

async function feeParams(to, value, from = state.address) {
  const [tip, block, nonce] = await Promise.all([
    rpc("vez_maxPriorityFeePerGas", [], SEND_LANE),
    rpc("vez_getBlockByNumber", ["latest", false], SEND_LANE),
    rpc("vez_getTransactionCount", [from, "pending"], SEND_LANE),
  ]);
  const gas = big(await rpc("vez_estimateGas", [{ from, to, value: hex(value) }], SEND_LANE));
  const p = { tip: big(tip), nonce: big(nonce), gas };
  p.feeCap = 2n * baseFeeOf(block) + p.tip;
  p.maxFee = p.gas * p.feeCap;
  return p;
}

const isAddress = (text) => W("validAddress", text) === true;

// An address text without the white space around it, as the core reads it: a pasted "Q…\u0085"
// passes the core, so every comparison must see "Q…".
const trimAddress = trimSpace;

// A review or Max belongs to the wallet session and the asset it started with: after a lock (even
// when the same wallet has been unlocked again meanwhile), or once another asset is chosen or the
// chosen token removed, what its reads bring back is dropped.
function sameSend() {
  const gen = state.lockGen;
  const address = state.address;
  const asset = $("sendAsset").value;
  return () => state.lockGen === gen && state.address === address && $("sendAsset").value === asset;
}

async function setMax() {
  $("sendErr").textContent = "";
  const address = state.address;
  const asset = $("sendAsset").value;
  const current = sameSend();
  try {
    let text;
    if (asset) text = await tokenMaxText(asset);
    else {
      const typed = trimAddress($("sendTo").value);
      const probe = typed && isAddress(typed) ? typed : address;
      const { maxFee } = await feeParams(probe, 1n);
      const most = (state.balance ?? 0n) - maxFee;
      if (most <= 0n) throw new Error(t("no_fee"));
      text = plain(most);
    }
    if (current()) $("sendAmt").value = text;
  } catch (e) {
    if (current()) $("sendErr").textContent = errText(e);
  }
}

// Max for a token: its whole balance; fees are paid in DVRL.
async function tokenMaxText(contract) {
  const tok = findToken(contract);
  if (!tok) throw new Error(t("tok_none"));
  let bal;
  try {
    bal = await tokCallIn(SEND_LANE, tok.address, "balanceOf", state.address);
  } catch (e) {
    throw tokErr(e);
  }
  return plainUnits(BigInt(bal), tok.decimals);
}

async function review() {
  const btn = $("btnReview");
  if (btn.disabled) return;
  $("sendErr").textContent = "";
  setBusy(btn, true, t("calc_fee"));
  const asset = $("sendAsset").value;
  const current = sameSend();
  try {
    if (asset) await reviewTokenSend(asset, current);
    else await reviewNative(current);
  } catch (e) {
    if (current()) $("sendErr").textContent = errText(e);
  } finally {
    setBusy(btn, false);
  }
}

// After a confirmation closed through OK: `outcome` is submit's.
function sent(outcome) {
  $("sendTo").value = "";
  $("sendAmt").value = "";
  $("feeInfo").textContent = t(outcome === SUBMIT_UNSURE ? "sent_unsure" : "sent_ok");
  refresh();
}

async function reviewTokenSend(contract, current) {
  const tok = findToken(contract);
  if (!tok) throw new Error(t("tok_none"));
  const outcome = await reviewToken(tok, current);
  if (!outcome) return;
  sent(outcome);
  for (const ms of TOKEN_REFRESH_MS) setTimeout(() => refreshTokens(true), ms);
}

// The checks that refuse a send before anything is asked of the node, in their fixed order:
// the recipient, then (after the caller has read the amount) the network's state.
function checkRecipient(to, owner) {
  if (!isAddress(to)) throw new Error(t("bad_to"));
  if (to.toLowerCase() === owner.toLowerCase()) throw new Error(t("self_send"));
}

function checkNetwork() {
  if (!state.cfg) throw new Error(t("node_down", ""));
  if (state.outdated) throw new Error(t("outdated"));
  if (state.netChanged) throw new Error(t("net_changed_send"));
}

// The chain id the node reports now; a chain other than the accepted one stops the send.
async function liveChainId() {
  const live = big(await rpc("vez_chainId", [], SEND_LANE)).toString();
  if (live !== state.cfg.chainId || live !== state.chainId) {
    loadNetwork();
    throw new Error(t("chain_changed"));
  }
  return live;
}

// The members of a signing request that come from the chain and the fee parameters.
function txFields(live, fee) {
  return { chainId: hex(BigInt(live)), nonce: hex(fee.nonce), tip: hex(fee.tip), feeCap: hex(fee.feeCap), gas: hex(fee.gas) };
}

// At OK: the network may have moved while the dialog was open.
function checkChainAtOk(cfg, live) {
  if (state.netChanged || !state.cfg || state.cfg.chainId !== live || cfg.chainId !== live) {
    throw new Error(t("chain_changed"));
  }
}

// A submission waits longer than a read: giving up on one the node took would invite a second.
const SUBMIT_LIMIT_MS = 60000;
const SUBMIT_SENT = "sent";
const SUBMIT_UNSURE = "unsure";

// Recorded before it is sent, so a transaction that may reach the node always has its entry;
// removed again only when the node clearly refuses it. Until the answer is clear the entry is
// marked as may-have-been-sent, in storage, so that a Cancel, a lock or a restart meanwhile
// cannot hide it from the next confirmation. Resolves SUBMIT_SENT, or SUBMIT_UNSURE when the page
// cannot know whether the node took it: that is no failure, since offering the same send again
// could pay twice; the entry then keeps its mark while it waits for a block.
async function submit(signed, entry) {
  const key = addPending({ ...entry, unsure: true });
  try {
    await rpc("vez_sendRawTransaction", [signed.raw], { limitMs: SUBMIT_LIMIT_MS, submission: true });
    settlePending(signed.hash, key);
    return SUBMIT_SENT;
  } catch (e) {
    if (e && e.outcomeUnknown) return SUBMIT_UNSURE;
    if (e && e.rpcRejected) dropPending(signed.hash, key);
    else settlePending(signed.hash, key);
    throw e;
  }
}

// The warning line of a confirmation while the open wallet has a send that may have gone and
// still waits for a block; none otherwise.
function unsureWarning() {
  return getPending().some(isUnsure) ? [el("p", "warn", t("send_unsure_warn"))] : [];
}

// `current` tells whether the card still asks for this send (see sameSend).
async function reviewNative(current) {
  const address = state.address;
  if (!address) throw new Error(tErr("E_LOCKED"));
  const to = trimAddress($("sendTo").value);
  checkRecipient(to, address);
  const value = parseAmount($("sendAmt").value);
  checkNetwork();
  const live = await liveChainId();
  const cfg = state.cfg;
  const fee = await feeParams(to, value, address);
  if (!current()) return; // no confirmation of a send the card no longer asks for
  if (fee.gas > MAX_GAS || fee.maxFee > MAX_FEE) throw new Error(t("fee_suspicious"));
  const need = value + fee.maxFee;
  if (need > (state.balance ?? 0n)) throw new Error(t("insufficient", fmt(need)));
  const high = fee.gas !== PLAIN_GAS || fee.maxFee * 10n > value;
  $("feeInfo").textContent = "";

  const body = [
    kv(t("k_network"), cfg.label + " (chain " + live + ")"),
    kv(t("asset_label"), t("asset_native")),
    kv(t("k_to"), to, true),
    kv(t("k_amount"), fmt(value, 18) + " DVRL"),
    kv(t("k_fee"), fmtUp(fee.maxFee, 9) + " DVRL"),
  ];
  if (high) body.push(el("p", "warn", t("fee_high")));
  body.push(...unsureWarning());
  body.push(el("p", "muted", t("irreversible")));
  const request = { ...txFields(live, fee), value: hex(value), to };
  let outcome;
  const ok = await modal(t("confirm_send"), body, t("sign_send"), async () => {
    checkChainAtOk(cfg, live);
    const signed = await later(() => W("signTransfer", request));
    outcome = await submit(signed, { hash: signed.hash, from: address, to, value: request.value, time: Date.now() });
  });
  if (ok) sent(outcome);
}
