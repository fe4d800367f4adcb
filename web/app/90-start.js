// Start: everything above is defined; this part alone sets the page going.
"use strict";

globalThis.addEventListener("dvrl-wallet-ready", onCoreReady);
startNetwork();
startUpdatePolling();
applyI18n();
loadCore();
