// Message tables. English only in this build; "_d" variants are preferred on the desktop.
"use strict";
const LANG = "en";
const MESSAGES = {
  en: {
    brand_sub: "Quantum-Safe wallet",
    loading: "Loading the Quantum-Safe signing module…",
    no_wasm: "This browser does not support WebAssembly.",
    wasm_fail: "Could not load the signing module: {0}",
    core_missing: "this build does not contain the signing module",
    core_ready: "The signing module is ready.",
    footer: "Quantum-Safe ML-DSA-87 signatures.",
    footer_d:
      "Quantum-Safe ML-DSA-87 signatures. Transactions are signed on this computer. Testnet coins have no value.",
    community: "Community:",
  },
};

function t(key, ...args) {
  const table = MESSAGES[LANG];
  const desktop = typeof Platform !== "undefined" && Platform.desktop;
  let text = (desktop && table[key + "_d"]) || table[key] || key;
  args.forEach((a, i) => { text = text.split("{" + i + "}").join(String(a)); });
  return text;
}

// A host or core error text as a message: a known code before the first ":" is translated,
// anything else shows unchanged.
function tErr(text) {
  const s = String(text);
  const i = s.indexOf(":");
  const code = i < 0 ? s : s.slice(0, i);
  const table = MESSAGES[LANG];
  if (!/^E_[A-Z0-9_]+$/.test(code) || !(code in table)) return s;
  return t(code, i < 0 ? "" : s.slice(i + 1).trim());
}

function applyI18n() {
  document.title = "Dovrelaine Wallet (DVRL)";
  for (const el of document.querySelectorAll("[data-i18n]")) el.textContent = t(el.dataset.i18n);
}
