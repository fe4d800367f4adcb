// The node's JSON-RPC client and the page's amount and address display.
"use strict";

const PLANCK = 10n ** 18n;

// Every request to the wallet server goes through `serverFetch`. It never answers from the web
// view's HTTP cache or follows a redirect (either could pin an old answer for good), keeps the
// page within the server's limit of 10 requests a second per client (a token pass, a refresh and
// a send share it), gives up after SERVER_TIMEOUT_MS (requests nobody answers would hold the web
// view's few connections per host) and reads at most ANSWER_MAX_BYTES of an answer.
//
// The limit: a request holds one of SERVER_RATE slots from its start until a second after it
// ended, so however long its way to the server, no second there sees more than SERVER_RATE of
// them. The slots of the window's previous document (a reload) are kept in session storage:
// its last requests still count at the server.
//
// At most SERVER_CONNECTIONS run at once, the web view's connections to one host: a request past
// them would wait inside the web view while its time limit runs. So a request starts only once it
// can reach the server, and its limit counts only time spent there.
//
// Lanes: a send's requests (opts.lane "send"; a submission, opts.submission, is one) go ahead of
// the background reads, and background reads never take the last SEND_CONNECTIONS, so that reads
// held by a server that stopped answering cannot keep a send waiting. Each lane waits in a queue
// of at most SERVER_QUEUE_MAX; a request past that fails at once, a submission excepted. A lock
// drops the waiting requests of the wallet session that asked for them (their callers drop late
// results anyway), except a submission and those made with opts.wallet false, which belong to no
// wallet (the configuration's).
const SERVER_RATE = 8;
const SERVER_CONNECTIONS = 6;
const SEND_CONNECTIONS = 2;
const SERVER_QUEUE_MAX = 32;
const SERVER_TIMEOUT_MS = 15000;
const ANSWER_MAX_BYTES = 8 * 1024 * 1024;
const SLOTS_KEY = "dvrl.serverSlots";
const SEND_LANE = Object.freeze({ lane: "send" });
const serverSlots = []; // { until, lane }: until is null while the request runs, else when the slot frees
const serverQueues = { send: [], background: [] }; // { go, fail, session }: waiting requests

// The slots' times are steadyNow() (10-shell.js): across a reload only its origin is taken from
// the wall clock (see inheritSlots).

function saveSlots() {
  try {
    sessionStorage.setItem(SLOTS_KEY, JSON.stringify(serverSlots.map((s) => s.until)));
  } catch {
    // without session storage only a reload can overrun the limit
  }
}

function freeSlotAt(slot, until) {
  slot.until = until;
  saveSlots();
  setTimeout(() => {
    serverSlots.splice(serverSlots.indexOf(slot), 1);
    saveSlots();
    nextServerTurn();
  }, Math.max(0, until - steadyNow()));
}

function nextServerTurn() {
  for (;;) {
    const running = serverSlots.filter((s) => s.until === null);
    const reads = running.filter((s) => s.lane !== "send").length;
    const lane = serverQueues.send.length ? "send" : "background";
    if (lane === "background" && reads >= SERVER_CONNECTIONS - SEND_CONNECTIONS) return;
    if (!serverQueues[lane].length || serverSlots.length >= SERVER_RATE || running.length >= SERVER_CONNECTIONS) return;
    const slot = { until: null, lane };
    serverSlots.push(slot);
    saveSlots();
    serverQueues[lane].shift().go(slot);
  }
}

// Resolves with a slot once the request can go; the caller frees it once with serverDone.
function serverTurn(opts) {
  const lane = opts.lane === "send" || opts.submission ? "send" : "background";
  const queue = serverQueues[lane];
  if (queue.length >= SERVER_QUEUE_MAX && !opts.submission) return Promise.reject(new Error(t("net_queue_full")));
  const session = opts.wallet === false || opts.submission || !state.address ? null : state.lockGen;
  return new Promise((go, fail) => {
    queue.push({ go, fail, session });
    nextServerTurn();
  });
}

function serverDone(slot) {
  if (slot.until !== null) return;
  freeSlotAt(slot, steadyNow() + 1000);
  nextServerTurn(); // a connection is free
}

// At a lock: what the locked session still has waiting never goes out.
function dropWaitingRequests() {
  for (const lane of Object.keys(serverQueues)) {
    const stale = serverQueues[lane].filter((r) => r.session !== null && r.session !== state.lockGen);
    serverQueues[lane] = serverQueues[lane].filter((r) => !stale.includes(r));
    for (const r of stale) r.fail(new Error(tErr("E_LOCKED")));
  }
}

// A request that was running when the previous document went reached the server by then at the
// latest. The two documents' clocks may differ by a step of the wall clock between them: a slot
// is held for at most a second, and a full one when its end seems to have passed already.
(function inheritSlots() {
  let old = [];
  try {
    old = JSON.parse(sessionStorage.getItem(SLOTS_KEY)) || [];
  } catch {
    // nothing inherited
  }
  const now = steadyNow();
  for (const until of Array.isArray(old) ? old.slice(0, SERVER_RATE) : []) {
    const slot = { until: null, lane: "background" };
    serverSlots.push(slot);
    freeSlotAt(slot, typeof until === "number" && until > now ? Math.min(until, now + 1000) : now + 1000);
  }
  saveSlots();
})();

// Resolves once the answer's status is in, with { status, json() }: json() reads the body (the
// same time limit still runs) and parses it. A request cut off by the limits fails with their
// text, like any other failed request. `opts`: lane, submission and wallet, as above; limitMs
// replaces SERVER_TIMEOUT_MS for one request.
//
// Once fetch was called, a failure cannot tell whether the server got the request: the web view
// reports a refused connection, one lost after the request went out and a redirect alike. Such
// failures, and an answer cut off, too large or unreadable, carry outcomeUnknown.
async function serverFetch(path, init = {}, opts = {}) {
  const limitMs = opts.limitMs ?? SERVER_TIMEOUT_MS;
  const slot = await serverTurn(opts);
  const ctl = new AbortController();
  let cut = "";
  const stop = (why) => {
    cut ||= why;
    ctl.abort();
  };
  const timer = setTimeout(() => {
    stop(t("net_timeout", limitMs / 1000));
    serverDone(slot);
  }, limitMs);
  const end = () => {
    clearTimeout(timer);
    serverDone(slot);
  };
  const failure = (e) => {
    end();
    return unknownOutcome(cut ? new Error(cut) : e);
  };
  let res;
  try {
    res = await fetch(Platform.api(path), { ...init, cache: "no-store", redirect: "error", signal: ctl.signal });
  } catch (e) {
    throw failure(e);
  }
  async function json() {
    let text = "";
    try {
      if (res.body) {
        const reader = res.body.getReader();
        const parts = [];
        let size = 0;
        for (;;) {
          const { done, value } = await reader.read();
          if (done) break;
          size += value.byteLength;
          if (size > ANSWER_MAX_BYTES) stop(t("net_too_large", ANSWER_MAX_BYTES / 1024 / 1024));
          if (cut) throw new Error(cut);
          parts.push(value);
        }
        const bytes = new Uint8Array(size);
        let at = 0;
        for (const p of parts) {
          bytes.set(p, at);
          at += p.byteLength;
        }
        text = new TextDecoder().decode(bytes);
      }
    } catch (e) {
      throw failure(e);
    }
    end();
    try {
      return JSON.parse(text);
    } catch (e) {
      throw unknownOutcome(e);
    }
  }
  const close = () => {
    end();
    ctl.abort();
  };
  return { status: res.status, json, close };
}

// Marks a failure after which the request may have reached the server.
function unknownOutcome(e) {
  const err = e instanceof Error ? e : new Error(String(e));
  err.outcomeUnknown = true;
  return err;
}

// One JSON-RPC call, one attempt. Only an answer that carries a JSON-RPC error is marked
// rpcRejected: that alone proves the node refused; anything else may have reached it. A status of
// 400 to 499 is the server turning the request down itself; after any other (a gateway, a server
// failing midway, a redirect) the node may have taken it, so that failure carries outcomeUnknown.
async function rpc(method, params = [], opts = {}) {
  const res = await serverFetch(
    "rpc",
    {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ jsonrpc: "2.0", id: Date.now(), method, params }),
    },
    opts,
  );
  if (res.status < 200 || res.status > 299) {
    res.close();
    const e = new Error(t("rpc_error", res.status));
    throw res.status >= 400 && res.status <= 499 ? e : unknownOutcome(e);
  }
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
