// The application script: applies the messages, loads the signing core and shows when it is
// ready. The wallet's screens come later; this page only proves the host, the bridge and the core.
"use strict";

const state = { coreVia: null };

function $(id) {
  return document.getElementById(id);
}

// Shows one view and hides the other views and the loading card.
function show(id) {
  for (const s of document.querySelectorAll("main > section")) s.classList.add("hidden");
  $("loading").classList.add("hidden");
  $(id).classList.remove("hidden");
}

function loadFailed(e) {
  $("loading").textContent = t("wasm_fail", e && e.message ? e.message : String(e));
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
  if (typeof WebAssembly !== "object") {
    $("loading").textContent = t("no_wasm");
    document.documentElement.dataset.core = "failed";
    return;
  }
  try {
    // The core's glue (dvrl.js) provides the import object and runs the instance.
    if (typeof DvrlRunner !== "function") throw new Error(t("core_missing"));
    const runner = new DvrlRunner();
    const response = await fetch("dvrl.wasm");
    if (!response.ok) throw new Error("HTTP " + response.status);
    const { instance } = await instantiate(response, runner.importObject);
    // Not awaited: the core's main publishes dvrlWallet, announces it and never returns.
    runner.run(instance);
  } catch (e) {
    loadFailed(e);
  }
}

globalThis.addEventListener("dvrl-wallet-ready", () => {
  const calls = typeof dvrlWallet === "object" && dvrlWallet ? Object.keys(dvrlWallet) : [];
  $("coreInfo").textContent = calls.join(", ");
  document.documentElement.dataset.core = "ready";
  state.readyAt = performance.now();
  show("vReady");
});

applyI18n();
$("appVersion").textContent = "v" + Platform.version;
loadCore();
