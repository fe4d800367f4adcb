// The application script, assembled at build time from web/app/*.js in name order. This part:
// the state record, the view switch, the core loader, the core call helpers and the start screen.
"use strict";

const state = {
  lockGen: 0,
  cfg: null,
  outdated: false,
  netChanged: null,
  netReloadAt: 0,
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

const errText = (e) => (e instanceof Error ? e.message : String(e));

// Shows one view and hides the other views and the loading card; banners and the dialog stay.
function show(id) {
  // A phrase typed into the import view must never reach the primary selection when selected:
  // the host keeps selections out of it for as long as the view shows.
  const guard = id === "vImport";
  if (guard) Platform.guardPrimary(true);
  for (const s of document.querySelectorAll("main > section")) s.classList.add("hidden");
  $("loading").classList.add("hidden");
  $(id).classList.remove("hidden");
  if (!guard) Platform.guardPrimary(false);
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
    show("vWelcome");
  }
}

async function onCoreReady() {
  state.coreReadyAt = performance.now(); // read by the start-up benchmark
  wire();
  await startScreen();
  document.documentElement.dataset.core = "ready";
}
