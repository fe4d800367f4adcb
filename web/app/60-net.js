// The wallet server's configuration, the header's network status, the offline and outdated
// banners, and the guard that pauses sending when the server moves to another chain.
"use strict";

const KNOWN_CHAIN = "dvrl.knownChain";
const LEGACY_CHAIN = "79791"; // earlier releases did not record the chain they were used on
const PENDING_PREFIX = "dvrl.pending.";

function storageKeys() {
  const keys = [];
  for (let i = 0; i < localStorage.length; i++) keys.push(localStorage.key(i));
  return keys;
}

// Whether this computer already held a wallet when the page loaded; asked once per page load.
let walletAtStartAnswer = null;
function walletAtStart() {
  walletAtStartAnswer ??= (async () => {
    if (storageKeys().some((k) => k.startsWith(PENDING_PREFIX))) return true;
    try {
      return !!(await Platform.ksGet());
    } catch {
      return true; // unreadable is not proof of no wallet
    }
  })();
  return walletAtStartAnswer;
}

function setDot(ok) {
  $("netDot").className = ok ? "dot ok" : "dot bad";
}

function setOffline(off) {
  $("offline").classList.toggle("hidden", !off && navigator.onLine !== false);
}

// Only web addresses may become a link's target; one longer than any browser keeps is none.
const URL_MAX = 2048;
const webUrl = (v) => (typeof v === "string" && v.length <= URL_MAX && /^https?:\/\//i.test(v) ? v : "");

async function fetchConfig() {
  let res;
  try {
    res = await serverFetch("api/config", {}, { wallet: false });
  } catch (e) {
    setOffline(true);
    throw e;
  }
  // A rate limit or a gateway answers with a body of its own, which is no configuration.
  if (res.status < 200 || res.status > 299) {
    res.close();
    throw new Error(t("config_fail", res.status));
  }
  const body = await res.json();
  const raw = body !== null && typeof body === "object" ? body : {};
  // Only a configuration that names a chain can be refused as naming the wrong one.
  if (typeof raw.chainId !== "number" && typeof raw.chainId !== "string") throw new Error(t("config_fail", res.status));
  const cfg = {
    chainId: String(raw.chainId),
    explorer: webUrl(raw.explorer),
    faucet: webUrl(raw.faucet),
    minDesktopVersion: raw.minDesktopVersion == null ? "" : String(raw.minDesktopVersion),
  };
  // Not even the server can move the installation to a chain outside its pinned list.
  if (!Object.hasOwn(Platform.chains, cfg.chainId)) throw new Error(t("chain_unsupported", clip(cfg.chainId, NUMBER_TEXT_MAX)));
  cfg.label = Platform.chains[cfg.chainId];
  return cfg;
}

async function loadNetwork() {
  try {
    const cfg = await fetchConfig();
    $("netName").textContent = cfg.label + " · chain " + cfg.chainId;
    const nodeChain = big(await rpc("vez_chainId", [], { wallet: false })).toString();
    if (nodeChain !== cfg.chainId) throw new Error(t("chain_mismatch"));
    await checkNetChange(cfg);
    const known = state.chainId;
    state.chainId = nodeChain;
    state.cfg = cfg;
    if (known !== null && known !== nodeChain) tokensChainMoved();
    // A wallet opened before the chain was known shows its list now, not after a balance pass.
    else if (known === null && state.address) renderTokens();
    state.outdated = Platform.outdated(cfg);
    $("outdated").classList.toggle("hidden", !state.outdated);
    setOffline(false);
    setDot(true);
    state.netFailed = false;
    if (cfg.faucet) $("lnkFaucet").href = cfg.faucet;
    else $("lnkFaucet").classList.add("hidden");
    if (!cfg.explorer) $("lnkExplorer").classList.add("hidden");
    pointExplorer();
  } catch (e) {
    setDot(false);
    $("netName").textContent = t("node_down", errText(e));
    state.netFailed = true;
  }
}

async function checkNetChange(cfg) {
  if (!localStorage.getItem(KNOWN_CHAIN)) {
    const first = (await walletAtStart()) ? LEGACY_CHAIN : cfg.chainId;
    // A concurrent load may have recorded it meanwhile; the first record stands.
    if (!localStorage.getItem(KNOWN_CHAIN)) localStorage.setItem(KNOWN_CHAIN, first);
  }
  const accepted = localStorage.getItem(KNOWN_CHAIN);
  state.netChanged = accepted !== cfg.chainId ? { from: accepted, to: cfg.chainId, label: cfg.label } : null;
  renderNetChange();
}

function renderNetChange() {
  const c = state.netChanged;
  if (c) $("netChangedText").textContent = t("net_changed", c.from, c.label + " · chain " + c.to);
  $("netChanged").classList.toggle("hidden", !c);
}

function ackNetChange() {
  const c = state.netChanged;
  // Only the network that the bar shows can be accepted.
  if (!c || !state.cfg || state.cfg.chainId !== c.to) return;
  localStorage.setItem(KNOWN_CHAIN, c.to);
  const old = PENDING_PREFIX + c.from + ".";
  for (const k of storageKeys()) if (k.startsWith(old)) localStorage.removeItem(k);
  state.netChanged = null;
  renderNetChange();
  if (state.address) refresh();
}

// Handlers that need no core: the network bar's button and the web view's network events.
function startNetwork() {
  $("btnNetAck").addEventListener("click", ackNetChange);
  globalThis.addEventListener("offline", () => setOffline(true));
  globalThis.addEventListener("online", () => {
    setOffline(false);
    loadNetwork();
  });
  setOffline(false);
  walletAtStart();
}
