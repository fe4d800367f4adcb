// The application script, assembled at build time from web/app/*.js in name order. This part:
// the state record, the view switch, the core loader, the core call helpers and the start screen.
"use strict";

const state = {
  lockGen: 0,
  cfg: null,
  outdated: false,
  netChanged: null,
  netReloadAt: 0,
  netFailed: false, // the header shows the last configuration load's failure
  address: null,
  chainId: null,
  balance: null,
  idleTimer: null,
  tokBal: new Map(),
  tokAt: 0,
  pendingAddr: null,
  coreVia: null, // "stream" or "bytes": how the core module was instantiated
};

function $(id) {
  return document.getElementById(id);
}

// Intervals are measured on the steady clock, which no step of the wall clock (by hand or by time
// sync) moves back or forward while the document lives: milliseconds since the epoch, of which
// only the origin is read from the wall clock, when the document starts. A start of 0 is "never":
// the first wait is over at once.
const steadyNow = () => performance.timeOrigin + performance.now();
const steadySince = (at) => (at ? steadyNow() - at : Infinity);

// What the wallet server and its node say reaches the page in texts of any length: each one shown
// is cut to a bounded length first, since megabytes in an element stall the page for seconds.
// Before that it loses its bidirectional controls (Unicode's Bidi_Control: the marks, embeddings,
// overrides and isolates): inside a message they would reorder the page's own words around them,
// which no style of the element showing it can stop.
const TEXT_MAX = 300;
const NUMBER_TEXT_MAX = 80; // block numbers and chain ids as sent: 256 bits have 78 digits
const BIDI_CONTROLS_RE = /[\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/g;
function clip(text, max = TEXT_MAX) {
  const given = text === undefined || text === null ? "" : String(text); // as a message placeholder
  const s = given.replace(BIDI_CONTROLS_RE, "");
  if (s.length <= max) return s;
  let end = max - 1;
  const c = s.charCodeAt(end - 1);
  if (c >= 0xd800 && c <= 0xdbff) end--; // never half a character
  return s.slice(0, end) + "…";
}

// Error texts carry node messages, so they are cut like every other server text.
const errText = (e) => clip(e instanceof Error ? e.message : String(e));

// White space as the core reads it, the Unicode White_Space property: tab to carriage return,
// space, U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
// JavaScript's \s and trim() differ from it: they leave U+0085 out and take U+FEFF in.
const SPACE_RE = /[\t-\r \u0085\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000]/;
const SPACES_RE = new RegExp(SPACE_RE.source, "g");

// Every white-space character removed, wherever it stands.
const dropSpace = (text) => String(text).replace(SPACES_RE, "");

// The text without the white space at either end. A loop, not /^\s+|\s+$/: that pattern takes
// quadratic time on a long run of white space inside the text. Each such character is one code unit.
function trimSpace(text) {
  const s = String(text);
  let start = 0;
  let end = s.length;
  while (start < end && SPACE_RE.test(s[start])) start++;
  while (end > start && SPACE_RE.test(s[end - 1])) end--;
  return s.slice(start, end);
}

// Shows one view and hides the other views and the loading card; banners and the dialog stay.
function show(id) {
  // A phrase typed into the import view must never reach the primary selection when selected:
  // the host keeps selections out of it for as long as the view shows.
  const guard = id === "vImport";
  if (guard) Platform.guardPrimary(true);
  for (const s of document.querySelectorAll("main > section")) s.classList.add("hidden");
  $("loading").classList.add("hidden");
  $(id).classList.remove("hidden");
  if (!guard) {
    clearImportFields();
    Platform.guardPrimary(false);
  }
}

// A synchronous core call; a refused call throws its translated error.
function W(name, ...args) {
  const r = dvrlWallet[name](...args);
  if (!r.ok) throw new Error(tErr(r.error));
  return r.value;
}

// Runs fn after 30 ms, so that a busy label paints before a core call blocks the page.
function later(fn) {
  return new Promise((resolve, reject) => {
    setTimeout(() => {
      try {
        resolve(fn());
      } catch (e) {
        reject(e);
      }
    }, 30);
  });
}

function loadFailed(text) {
  $("loading").textContent = text;
  document.documentElement.dataset.core = "failed";
}

// From the stream first; a TypeError (no WebAssembly content type) falls back to the bytes of the
// same response, so the module is downloaded once either way.
async function instantiate(response, imports) {
  try {
    const r = await WebAssembly.instantiateStreaming(response.clone(), imports);
    state.coreVia = "stream";
    return r;
  } catch (e) {
    if (!(e instanceof TypeError)) throw e;
    const r = await WebAssembly.instantiate(await response.arrayBuffer(), imports);
    state.coreVia = "bytes";
    return r;
  }
}

async function loadCore() {
  loadNetwork(); // alongside the core, not waited for
  if (typeof WebAssembly !== "object") return loadFailed(t("no_wasm"));
  try {
    const runner = new DvrlRunner();
    const response = await fetch("dvrl.wasm");
    if (!response.ok) throw new Error("HTTP " + response.status);
    const { instance } = await instantiate(response, runner.importObject);
    // Not awaited: the core's main publishes dvrlWallet, announces it and never returns.
    runner.run(instance);
  } catch (e) {
    loadFailed(t("wasm_fail", errText(e)));
  }
}

// The stored wallet's address as the document stores it, or null when none is stored.
async function storedAddress() {
  const text = await Platform.ksGet();
  if (!text) return null;
  const address = String(JSON.parse(text).address);
  return address.startsWith("Q") ? address : "Q" + address.replace(/^0x/, "");
}

async function startScreen() {
  $("welcomeErr").textContent = "";
  let address = null;
  try {
    address = await storedAddress();
  } catch (e) {
    // The message's own full stop is the one after the placeholder.
    $("welcomeErr").textContent = t("ks_read_fail", errText(e).replace(/\.$/, ""));
  }
  if (address) {
    $("unlockAddr").textContent = address;
    show("vUnlock");
    $("unlockPw").focus();
  } else {
    showWelcome();
  }
}

// The welcome view takes the keyboard focus on its first control, as the unlock view does: the
// control that had it is hidden now, and the next Tab would start from there, below the view.
function showWelcome() {
  show("vWelcome");
  $("btnCreate").focus();
}

async function onCoreReady() {
  state.coreReadyAt = performance.now(); // read by the start-up benchmark
  wire();
  await startScreen();
  document.documentElement.dataset.core = "ready";
}
