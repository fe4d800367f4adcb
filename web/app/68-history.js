// The pending list (sends the server does not list yet) and the history card.
"use strict";

const PENDING_MAX = 50;
// The most rows of an answer that are shown, in the order received: five times the newest 100
// that the server lists (as the local test network does). Every row is drawn again at each
// refresh; tens of thousands froze the page for seconds and held gigabytes, and a thousand already
// take about a tenth of a second to draw on a busy machine.
const HISTORY_MAX = 500;
const PENDING_TTL_MS = 3600 * 1000;
const TX_HASH = /^0x[0-9a-f]{64}$/i;

// No list while no chain has been confirmed: nothing to read, nowhere to write.
function pendingKey() {
  if (!state.chainId || !state.address) return null;
  return PENDING_PREFIX + state.chainId + "." + state.address.toLowerCase();
}

function getPending(key = pendingKey()) {
  if (!key) return [];
  try {
    const list = JSON.parse(localStorage.getItem(key));
    return Array.isArray(list) ? list.filter((p) => p !== null && typeof p === "object") : [];
  } catch {
    return [];
  }
}

function setPending(list, key = pendingKey()) {
  if (key) localStorage.setItem(key, JSON.stringify(list.slice(0, PENDING_MAX)));
}

// Returns the list's key: an answer that comes back after a lock must still find the entry.
function addPending(entry) {
  const key = pendingKey();
  setPending([entry, ...getPending(key)], key);
  return key;
}

// Rewrites the list under `key` only when it still holds the entry: what a history load, a
// network change or the wallet's removal took away meanwhile stays away.
function dropPending(hash, key) {
  const list = getPending(key);
  const kept = list.filter((p) => p.hash !== hash);
  if (kept.length !== list.length) setPending(kept, key);
}

// A send counts as may-have-been-sent (`unsure`, the entry's last member) from the moment its
// submission goes out until the node's answer is clear; older lists have no such member.
const isUnsure = (p) => p.unsure === true;

// A clear answer takes the mark off its entry, where the list still holds it.
function settlePending(hash, key) {
  const list = getPending(key);
  const marked = list.filter((p) => p.hash === hash && "unsure" in p);
  for (const p of marked) delete p.unsure;
  if (marked.length) setPending(list, key);
}

// The entries the server does not list yet and that are younger than an hour.
function prunePending(list, listed, now) {
  return list.filter((p) => !listed.has(String(p.hash).toLowerCase()) && now - p.time < PENDING_TTL_MS);
}

function openExplorer(hash) {
  const url = state.cfg.explorer.replace(/\/$/, "") + "/tx/" + hash;
  window.open(url, "_blank", "noopener,noreferrer");
}

// A block time as toLocaleString writes it, through one formatter for every row: toLocaleString
// makes a new one at each call, which made a thousand rows cost a tenth of a second.
const ROW_TIME = { year: "numeric", month: "numeric", day: "numeric", hour: "numeric", minute: "numeric", second: "numeric" };
const rowTimeFormat = { locale: null, format: null };
function rowTime(seconds) {
  const d = new Date(Number(seconds) * 1000);
  if (!Number.isFinite(d.getTime())) return d.toLocaleString(locale()); // "Invalid Date"
  if (rowTimeFormat.locale !== locale()) {
    rowTimeFormat.locale = locale();
    rowTimeFormat.format = new Intl.DateTimeFormat(locale(), ROW_TIME);
  }
  return rowTimeFormat.format.format(d);
}

function historyRow(item, pending, address) {
  const out = typeof item.from === "string" && item.from.toLowerCase() === address.toLowerCase();
  let value = null;
  try {
    value = item.value === undefined || item.value === null ? 0n : big(item.value);
  } catch {
    // an unreadable amount is left out rather than shown as something it is not
  }
  const tok = !pending && out && value === 0n ? findToken(item.to) : null;
  const title = tok ? t("tok_tx", tok.symbol) : out ? t("sent_to", short(item.to)) : t("recv_from", short(item.from));
  const block = clip(item.block, NUMBER_TEXT_MAX);
  let when = pending ? t("pending") : t("block_at", block, rowTime(item.time));
  if (!pending && item.status === "failed") when += " · " + t("failed");

  let amount = "";
  if (tok) amount = "";
  else if (pending && item.token && typeof item.token === "object") amount = item.token.amount + " " + item.token.symbol;
  else if (value !== null) amount = fmt(value) + " DVRL";
  const sign = amount ? (out ? "−" : "+") : "";

  const li = el("li");
  const left = el("div");
  left.append(el("div", "", title), el("div", "muted small", when));
  const amt = el("span", "amt " + (out ? "out" : "in"));
  amt.append(...groupBreaks(sign + amount));
  li.append(left, amt);
  if (state.cfg && state.cfg.explorer && TX_HASH.test(String(item.hash))) {
    li.classList.add("link");
    li.tabIndex = 0;
    li.dataset.hash = item.hash;
    li.addEventListener("click", () => openExplorer(item.hash));
    li.addEventListener("keydown", (e) => {
      if (e.key === "Enter") openExplorer(item.hash);
    });
  }
  return li;
}

// The address whose history load is waiting for its answer: one at a time, so that a server
// that stops answering holds one connection and not all of them.
let historyLoading = null;

async function loadHistory() {
  const address = state.address;
  if (!address || historyLoading === address) return;
  historyLoading = address;
  let txs = [];
  let info = "";
  try {
    const res = await serverFetch("api/history?address=" + encodeURIComponent(address));
    const body = await res.json();
    const ok = body !== null && typeof body === "object";
    if (ok && Array.isArray(body.txs)) txs = body.txs.slice(0, HISTORY_MAX).filter((x) => x !== null && typeof x === "object");
    if (!ok || !body.synced) info = t("reindexing", ok ? clip(body.indexedTo, NUMBER_TEXT_MAX) : "");
  } catch {
    txs = [];
    info = t("history_fail");
  }
  if (historyLoading === address) historyLoading = null;
  if (state.address !== address) return;
  // Read, prune and store in one step: a send that wrote meanwhile is not lost.
  const kept = prunePending(getPending(), new Set(txs.map((x) => String(x.hash).toLowerCase())), Date.now());
  setPending(kept);
  $("histInfo").textContent = info;
  const rows = [...kept.map((p) => historyRow(p, true, address)), ...txs.map((x) => historyRow(x, false, address))];
  // Rows are replaced every few seconds; a row that has the keyboard focus keeps it.
  const focused = $("hist").contains(document.activeElement) ? document.activeElement.dataset.hash : null;
  $("hist").replaceChildren(...(rows.length ? rows : [el("li", "muted", t("no_tx"))]));
  if (focused) rows.find((r) => r.dataset.hash === focused)?.focus();
}
