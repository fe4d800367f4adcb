// The node's JSON-RPC client and the page's amount and address display.
"use strict";

const PLANCK = 10n ** 18n;

// One JSON-RPC call, one attempt. Only an answer that carries a JSON-RPC error is marked
// rpcRejected: that alone proves the node refused; anything else may have reached it.
async function rpc(method, params = []) {
  const res = await fetch(Platform.api("rpc"), {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ jsonrpc: "2.0", id: Date.now(), method, params }),
  });
  if (res.status < 200 || res.status > 299) throw new Error(t("rpc_error", res.status));
  const body = await res.json();
  if (body !== null && typeof body === "object" && body.error) {
    const m = body.error.message;
    const e = new Error(m ? String(m) : t("rpc_error", ""));
    e.rpcRejected = true;
    throw e;
  }
  return body !== null && typeof body === "object" ? body.result : undefined;
}

// A quantity of the node ("0x" hex or decimal digits) as an integer of up to 256 bits, the most
// any quantity of the chain can hold. The text's length is checked before anything else reads it:
// at most QTY_DIGITS digits, enough for a 256-bit quantity padded to a whole 64-byte word, so that
// megabytes of leading zeros cost nothing at a refresh.
const QTY_MAX = 2n ** 256n - 1n;
const QTY_DIGITS = 128;
function big(v) {
  if (typeof v === "number" && Number.isSafeInteger(v) && v >= 0) return BigInt(v);
  const ok =
    typeof v === "string" && v.length <= 2 + QTY_DIGITS && /^(0x[0-9a-f]{1,128}|[0-9]{1,128})$/i.test(v) && BigInt(v) <= QTY_MAX;
  if (!ok) throw new Error("unreadable number: " + clip(String(v), 40));
  return BigInt(v);
}

const hex = (n) => "0x" + BigInt(n).toString(16);

// An amount of a unit's smallest parts with `decimals` places: the whole part and the fraction's
// digits, all `decimals` of them. DVRL has 18 (planck); a token says how many it has.
function splitUnits(value, decimals) {
  const v = BigInt(value);
  const base = 10n ** BigInt(decimals);
  return [v / base, decimals ? (v % base).toString().padStart(decimals, "0") : ""];
}

// Display text: the whole part grouped in the page's locale, the fraction cut (never rounded) to
// `digits` and stripped of trailing zeros.
function fmtUnits(value, decimals, digits = 6) {
  let v = BigInt(value);
  const neg = v < 0n;
  if (neg) v = -v;
  const [whole, fraction] = splitUnits(v, decimals);
  const cut = fraction.slice(0, digits).replace(/0+$/, "");
  return (neg ? "-" : "") + whole.toLocaleString(locale()) + (cut ? "." + cut : "");
}

// The amount field's text: no grouping, every digit.
function plainUnits(value, decimals) {
  const [whole, fraction] = splitUnits(value, decimals);
  const f = fraction.replace(/0+$/, "");
  return whole.toString() + (f ? "." + f : "");
}

// Planck as DVRL text, cut to `digits` fraction digits.
function fmt(v, digits = 6) {
  return fmtUnits(v, 18, digits);
}

// Rounded up to `digits`, so that a shown maximum fee is never below what can be charged.
function fmtUp(v, digits = 9) {
  const unit = 10n ** BigInt(18 - digits);
  const n = BigInt(v);
  return fmt(((n + unit - 1n) / unit) * unit, digits);
}

function plain(v) {
  return plainUnits(v, 18);
}

// A typed amount in planck; "," counts as the decimal point, white space anywhere is dropped.
function parseAmount(text) {
  const s = dropSpace(text);
  if (!/^[0-9]+([.,][0-9]+)?$/.test(s)) throw new Error(t("amount_fmt"));
  return BigInt(W("toPlanck", s.replace(",", ".")));
}

function short(a) {
  if (!a) return "";
  const s = String(a);
  return s.length > 20 ? s.slice(0, 10) + "…" + s.slice(-8) : s;
}
