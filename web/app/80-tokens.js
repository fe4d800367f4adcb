// Tokens: the per-chain list of followed token contracts, kept in local storage and checked
// again on every read, since anyone can edit it by hand.
"use strict";

const TOKENS_KEY = "dvrl.tokens.";
const TOKENS_MAX = 10;

const DEFAULT_TOKENS = Object.freeze({
  79791: Object.freeze([
    Object.freeze({
      address:
        "Q4CB9CB2332Ac86881eaB6d38F61ce8CCc545873DB56646295b43B8D35265fdDb141AEBC2896B0713F843CA5995B547aF62de35dfB9E750e963AeD991F3e5220a",
      symbol: "DVTT",
      name: "DvrlTestToken",
      decimals: 18,
    }),
  ]),
});

// The core's symbol rule; names may hold no control, format, invisible or filler character.
const SYMBOL_RE = /^[A-Za-z0-9._-]{1,11}$/;
const BAD_TEXT_RE =
  /[\u0000-\u001f\u007f-\u009f\u00ad\u061c\u115f\u1160\u180e\u200b-\u200f\u2028-\u202e\u2060-\u206f\u3164\ufe00-\ufe0f\ufeff\uffa0]/;
const NAME_MAX = 32; // UTF-16 code units

function validAddressText(a) {
  try {
    return isAddress(a);
  } catch {
    return false;
  }
}

function validToken(x) {
  if (typeof x !== "object" || x === null || Array.isArray(x)) return false;
  if (typeof x.address !== "string" || !validAddressText(x.address)) return false;
  if (typeof x.symbol !== "string" || !SYMBOL_RE.test(x.symbol) || x.symbol.toLowerCase() === "dvrl") return false;
  if (typeof x.name !== "string" || x.name.length > NAME_MAX || BAD_TEXT_RE.test(x.name)) return false;
  return Number.isInteger(x.decimals) && x.decimals >= 0 && x.decimals <= 36;
}

// The parsed list for one stored text; callers share it, so it and its entries are frozen: a
// change would skip the checks.
const NO_TOKENS = Object.freeze([]);
const tokenCache = { key: undefined, raw: undefined, list: NO_TOKENS };

function readStored(key) {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

function getTokens() {
  if (!state.chainId) return NO_TOKENS;
  const key = TOKENS_KEY + state.chainId;
  const raw = readStored(key);
  if (tokenCache.key === key && tokenCache.raw === raw) return tokenCache.list;
  // Entries are checked by the core; before it is ready nothing is read, and nothing cached.
  if (typeof dvrlWallet !== "object" || !dvrlWallet) return NO_TOKENS;
  let parsed = null;
  try {
    parsed = raw === null ? null : JSON.parse(raw);
  } catch {
    parsed = null;
  }
  if (!Array.isArray(parsed)) parsed = DEFAULT_TOKENS[state.chainId] || [];
  // A hand-edited address may carry white space the core ignores; every comparison with it (the
  // duplicate and recipient checks, history rows) and every call needs the address itself.
  const bare = (tok) => (tok.address === trimAddress(tok.address) ? tok : { ...tok, address: trimAddress(tok.address) });
  const list = Object.freeze(parsed.filter(validToken).slice(0, TOKENS_MAX).map((tok) => Object.freeze(bare(tok))));
  tokenCache.key = key;
  tokenCache.raw = raw;
  tokenCache.list = list;
  return list;
}

// A full storage throws here on purpose: the step that stores ends without a change.
function setTokens(list) {
  if (!state.chainId) return;
  localStorage.setItem(TOKENS_KEY + state.chainId, JSON.stringify(list.slice(0, TOKENS_MAX)));
}

function findToken(address) {
  const a = String(address).toLowerCase();
  return getTokens().find((tok) => tok.address.toLowerCase() === a);
}

// Token card: balances, adding and removing. Every contract answer passes the core's checks.

const TOKENS_REFRESH_MS = 30 * 1000;

// A core call whose refusal keeps its code beside the translated message.
function tokCore(name, ...args) {
  const r = dvrlWallet[name](...args);
  if (!r.ok) {
    const e = new Error(tErr(r.error));
    e.code = String(r.error).split(":")[0];
    throw e;
  }
  return r.value;
}

async function tokCall(contract, kind, ...args) {
  return tokCallIn({}, contract, kind, ...args);
}

// The same with the request's options (a send's reads go in the send lane, see serverFetch).
async function tokCallIn(opts, contract, kind, ...args) {
  const data = tokCore("tokenData", kind, ...args);
  const result = await rpc("vez_call", [{ to: contract, data }, "latest"], opts);
  return tokCore("tokenResult", kind, result);
}

// A node's refusal text may carry the contract author's words: it is never shown.
function tokErr(e) {
  if (e && e.rpcRejected) return new Error(t("tok_call_failed"));
  return new Error(e && e.message !== undefined ? String(e.message) : String(e));
}

// A typed token amount in its smallest unit, with at most the token's decimals.
function parseUnits(text, decimals) {
  const s = dropSpace(text).replace(",", ".");
  if (!/^[0-9]+(\.[0-9]+)?$/.test(s)) throw new Error(t("amount_fmt"));
  const [whole, fraction = ""] = s.split(".");
  if (fraction.length > decimals) throw new Error(t("tok_decimals", decimals));
  const value = BigInt(whole) * 10n ** BigInt(decimals) + BigInt(fraction.padEnd(decimals, "0") || "0");
  if (value === 0n) throw new Error(t("E_AMOUNT"));
  return value;
}

// The pass now reading ({ key, again }), so that passes never pile up behind a server that does
// not answer; a forced pass asked for meanwhile runs once the current one ends.
let tokPass = null;

async function refreshTokens(force) {
  const address = state.address;
  const chainId = state.chainId;
  if (!address || !chainId) return;
  const key = chainId + "." + address;
  if (tokPass && tokPass.key === key) {
    if (force) tokPass.again = true;
    return;
  }
  if (!force && steadySince(state.tokAt) < TOKENS_REFRESH_MS) return;
  const pass = { key, again: false };
  tokPass = pass;
  try {
    await tokenPass(address, chainId);
  } finally {
    if (tokPass === pass) tokPass = null;
  }
  if (pass.again) refreshTokens(true);
}

async function tokenPass(address, chainId) {
  state.tokAt = steadyNow();
  let failed = false;
  // One after another: the server limits the requests of one client.
  for (const tok of getTokens()) {
    let balance;
    try {
      balance = BigInt(await tokCall(tok.address, "balanceOf", address));
    } catch {
      failed = true;
    }
    if (state.address !== address || state.chainId !== chainId) return;
    if (balance !== undefined) state.tokBal.set(tok.address.toLowerCase(), balance);
  }
  $("tokInfo").textContent = failed ? t("tok_bal_fail") : "";
  renderTokens();
}

function explorerBase() {
  const base = state.cfg && state.cfg.explorer;
  return base ? base.replace(/\/$/, "") : "";
}

function tokenRow(tok, base) {
  const row = el("li");
  row.dataset.address = tok.address;
  const id = el(base ? "a" : "div", "tok-id");
  if (base) {
    id.href = base + "/address/" + tok.address;
    id.target = "_blank";
    id.rel = "noopener noreferrer";
  }
  id.append(el("span", "tok-sym", tok.symbol || "?"), el("span", "mono small muted", short(tok.address)));
  const balance = state.tokBal.get(tok.address.toLowerCase());
  const remove = el("button", "small", t("tok_remove"));
  remove.type = "button";
  remove.addEventListener("click", (e) => {
    e.preventDefault();
    e.stopPropagation();
    removeToken(tok);
  });
  const amount = el("span", "amt");
  amount.append(...(balance === undefined ? ["…"] : groupBreaks(fmtUnits(balance, tok.decimals))));
  const right = el("div", "tok-right");
  right.append(amount, remove);
  row.append(id, right);
  return row;
}

// The old chain's token rows and balances must not stand under the new chain's name: draw the
// new chain's list at once and read its balances at the next refresh.
function tokensChainMoved() {
  state.tokBal = new Map();
  state.tokAt = 0;
  renderTokens();
}

// Which row control a node is ([token address, selector]), and that control in the rows now drawn.
function rowControl(node) {
  const row = node && node !== $("tokens") && $("tokens").contains(node) ? node.closest("li") : null;
  return row ? [row.dataset.address, node.matches("button") ? "button" : ".tok-id"] : null;
}
function sameControl(which) {
  const row = [...$("tokens").children].find((r) => r.dataset.address === which[0]);
  return row ? row.querySelector(which[1]) : null;
}

function renderTokens() {
  const list = getTokens();
  const base = explorerBase();
  // Rows are redrawn at every balance pass: a row's control keeps the keyboard focus, and an open
  // dialog opened from one gives the focus back to it.
  const focused = rowControl(document.activeElement);
  const back = rowControl(modalReturn);
  // Without a chain the list is unknown, not empty.
  const none = el("li", "muted", state.chainId ? t("tok_none") : "…");
  $("tokens").replaceChildren(...(list.length ? list.map((tok) => tokenRow(tok, base)) : [none]));
  if (focused) sameControl(focused)?.focus();
  if (back) modalReturn = sameControl(back) ?? modalReturn;

  const select = $("sendAsset");
  const chosen = select.value;
  const native = el("option", "", "DVRL");
  native.value = "";
  const options = list.map((tok) => {
    const o = el("option", "", (tok.symbol || "?") + " (token) · " + short(tok.address));
    o.value = tok.address;
    return o;
  });
  select.replaceChildren(native, ...options);
  const kept = chosen !== "" && list.some((tok) => tok.address === chosen);
  select.value = kept ? chosen : "";
  // An amount typed for a token must never be sent as DVRL.
  if (chosen !== "" && !kept) {
    $("sendAmt").value = "";
    $("sendErr").textContent = t("tok_asset_reset");
  }
}

// The lookup of a contract being added: everything the second dialog shows.
async function lookUpToken(address, owner) {
  if (!isAddress(address)) throw new Error(t("bad_to"));
  if (findToken(address)) throw new Error(t("tok_exists"));
  let decimals;
  let symbol;
  let balance;
  try {
    decimals = await tokCall(address, "decimals");
    symbol = await tokCall(address, "symbol");
    balance = BigInt(await tokCall(address, "balanceOf", owner));
  } catch (e) {
    if (e.code === "E_TOKEN_SYMBOL") throw e;
    if (e.rpcRejected || e.code === "E_TOKEN_DATA") throw new Error(t("tok_not_token"));
    throw tokErr(e);
  }
  let name = "";
  try {
    name = await tokCall(address, "name");
  } catch {
    // name() is optional for a token
  }
  return { address, symbol, name, decimals, balance };
}

async function addToken() {
  const chainId = state.chainId;
  if (!chainId) return;
  if (getTokens().length >= TOKENS_MAX) {
    $("tokInfo").textContent = t("tok_max", TOKENS_MAX);
    return;
  }
  const owner = state.address;
  const label = el("label", "", t("tok_addr_label"));
  const input = el("textarea", "mono");
  input.id = "tokAddr";
  label.htmlFor = input.id;
  input.rows = 2;
  input.placeholder = t("ph_to");
  input.spellcheck = false;
  input.autocomplete = "off";
  // An address has no line breaks: Enter looks it up.
  input.addEventListener("keydown", (e) => {
    if (e.key === "Enter" && !e.shiftKey) {
      e.preventDefault();
      $("mOk").click();
    }
  });
  let found = null;
  const looked = await modal(t("tok_add_title"), [label, input], t("tok_lookup"), async () => {
    found = await lookUpToken(trimAddress(input.value), owner);
  });
  if (!looked || !found) return;

  const rows = [
    kv(t("k_symbol"), found.symbol || "?"),
    kv(t("k_name"), found.name || "—"),
    kv(t("k_decimals"), String(found.decimals)),
    kv(t("k_contract"), found.address, true),
    kv(t("k_token_bal"), fmtUnits(found.balance, found.decimals, found.decimals)),
    el("p", "warn", t("tok_warn")),
  ];
  if (!(await modal(t("tok_confirm_title"), rows, t("add_token")))) return;
  const list = getTokens();
  if (findToken(found.address) || state.chainId !== chainId || state.address !== owner || list.length >= TOKENS_MAX) {
    return;
  }
  const { address, symbol, name, decimals } = found;
  setTokens([...list, { address, symbol, name, decimals }]);
  state.tokBal.set(address.toLowerCase(), found.balance);
  renderTokens();
}

async function removeToken(tok) {
  const chainId = state.chainId;
  const body = [
    kv(t("k_symbol"), tok.symbol || "?"),
    kv(t("k_contract"), tok.address, true),
    el("p", "muted small", t("tok_remove_note")),
  ];
  if (!(await modal(t("tok_remove_title"), body, t("tok_remove")))) return;
  // Another chain's list must not be written from this chain's dialog.
  if (state.chainId !== chainId) return;
  const list = getTokens();
  const at = list.findIndex((x) => x.address === tok.address);
  const next = at < 0 ? undefined : list.slice(at + 1).find((x) => x.address !== tok.address);
  setTokens(list.filter((x) => x.address !== tok.address));
  renderTokens();
  // The removed row held the focus: it goes to the row that took its place, or to Add token.
  if (!document.activeElement || document.activeElement === document.body) {
    ((next && sameControl([next.address, "button"])) || $("btnAddToken")).focus();
  }
}

function wireTokens() {
  $("btnAddToken").addEventListener("click", addToken);
  $("btnAddToken").disabled = false;
  $("sendAsset").addEventListener("change", () => {
    $("sendAmt").value = "";
    $("sendErr").textContent = "";
  });
}

globalThis.addEventListener("dvrl-wallet-ready", wireTokens);
