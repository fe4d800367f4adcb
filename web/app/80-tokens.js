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
    return W("validAddress", a) === true;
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

// The parsed list for one stored text; callers share it, so it is frozen.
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
  const list = Object.freeze(parsed.filter(validToken).slice(0, TOKENS_MAX));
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
