// The refresh loop: balance, block height and the network dot every 6 s while a wallet is open
// and the window is visible, then the history and the token balances.
"use strict";

const REFRESH_MS = 6000;
const NET_RELOAD_MS = 10000;

// The refresh whose reads still wait ({ key, again }): one at a time, so that a server that stops
// answering holds one refresh's reads and not three more at every tick; a refresh asked for
// meanwhile (a send's, say) runs once the current one ends.
let refreshing = null;

async function refresh() {
  const address = state.address;
  if (!address) return;
  const key = state.lockGen + "." + address;
  if (refreshing && refreshing.key === key) {
    refreshing.again = true;
    return;
  }
  const run = { key, again: false };
  refreshing = run;
  try {
    await refreshOnce(address);
  } finally {
    if (refreshing === run) refreshing = null;
  }
  if (run.again) refresh();
}

async function refreshOnce(address) {
  if (!state.cfg) loadNetwork();
  let answers = null;
  try {
    answers = await Promise.all([rpc("vez_getBalance", [address, "latest"]), rpc("vez_blockNumber"), rpc("vez_chainId")]);
  } catch {
    // only the dot tells; the history and token reads have their own failure display
  }
  if (state.address !== address) return;
  if (answers) {
    const [balance, height, chainId] = answers;
    try {
      // Nothing of another chain is shown until the network guard has seen it.
      if (state.cfg && big(chainId).toString() !== state.cfg.chainId) {
        reloadNetwork();
        return;
      }
      state.balance = big(balance);
      $("bal").replaceChildren(...groupBreaks(fmt(state.balance)));
      // A height of up to 256 bits is longer than a narrow window: it breaks between groups.
      $("netHeight").replaceChildren(...groupBreaks(t("block_n", big(height).toLocaleString(locale()))));
      setDot(true);
      // The node answers again, but the header still shows a failed load: nothing else may ever
      // load the configuration again while one is accepted.
      if (state.cfg && state.netFailed) reloadNetwork();
    } catch {
      answers = null;
    }
  }
  if (!answers) setDot(false);
  loadHistory();
  refreshTokens(false);
}

// A configuration load that a refresh starts, at most one every NET_RELOAD_MS.
function reloadNetwork() {
  if (steadySince(state.netReloadAt) <= NET_RELOAD_MS) return;
  state.netReloadAt = steadyNow();
  loadNetwork();
}

function startRefreshTimer() {
  setInterval(() => {
    if (state.address && document.visibilityState !== "hidden") refresh();
  }, REFRESH_MS);
}
