// The chain parts of the page that stand on their own: version comparison, amounts, the JSON-RPC
// client's failure kinds, the configuration load with the network guard, and the pending list.
import { test } from "node:test";
import assert from "node:assert/strict";
import { fakeCore, loadPage, settle, until } from "./lib/page.mjs";

const ADDR = "Q" + "Ab".repeat(64);
const OTHER = "Q" + "cd".repeat(64);
const HASH = (n) => "0x" + n.toString(16).padStart(64, "0");

// A core that also converts amounts as the real one does: exact, zero refused, 18 places.
function amountCore() {
  const core = fakeCore();
  core.wallet.toPlanck = (s) => {
    const [w, f = ""] = s.split(".");
    if (/[1-9]/.test(f.slice(18))) return { ok: false, error: "E_DECIMALS" };
    const v = BigInt(w) * 10n ** 18n + BigInt((f.slice(0, 18) || "0").padEnd(18, "0"));
    return v === 0n ? { ok: false, error: "E_AMOUNT" } : { ok: true, value: "0x" + v.toString(16) };
  };
  core.wallet.validAddress = (a) => ({ ok: true, value: /^Q[0-9a-f]{128}$/i.test(a.trim()) });
  return core;
}

// A page whose fetch is answered by `serve(url, init)`: a value becomes a JSON body with status
// 200, {status, body} a given answer; a thrown error is a failed request. Every request is kept.
function netPage({ serve, store = {}, apiBase = "http://127.0.0.1:47979/" } = {}) {
  const page = loadPage({ core: amountCore(), apiBase });
  for (const [k, v] of Object.entries(store)) page.win.localStorage.setItem(k, v);
  page.requests = [];
  page.win.__serve = async (url, init) => {
    const body = init && init.body ? JSON.parse(init.body) : null;
    page.requests.push({ url, method: body ? body.method : "GET", body });
    let a;
    try {
      a = await serve(url, body);
    } catch (e) {
      throw new page.win.TypeError(e.message); // as the web view's own failure
    }
    const answer = a && a.status !== undefined ? a : { status: 200, body: a };
    return new Response(typeof answer.body === "string" ? answer.body : JSON.stringify(answer.body), { status: answer.status });
  };
  page.eval("globalThis.fetch = (url, init) => __serve(url, init); applyI18n();");
  return page;
}

// A server on chain `chain` whose node answers from `node` (method -> result or function).
const server = (cfg, node = {}) => (url, body) => {
  if (url.endsWith("/api/config")) return typeof cfg === "function" ? cfg() : cfg;
  if (url.includes("/api/history")) return { txs: [], synced: true };
  const r = node[body.method];
  return { jsonrpc: "2.0", id: body.id, result: typeof r === "function" ? r(body.params) : r };
};

test("cmpVersion compares the first three numbers; Platform.outdated applies it to the minimum", () => {
  const page = loadPage();
  const cases = [
    ["0.1.11", "0.1.11", 0],
    ["0.1.11", "0.1.11.7", 0],
    ["0.2", "0.1.11", 1],
    ["0.1.11", "0.1.12", -1],
    ["0.1.11", "1", -1],
    ["0.1.11", "a.b.c", 1],
    [" 1.+2.3x", "1.2.3", 0],
  ];
  for (const [a, b, sign] of cases) assert.equal(Math.sign(page.win.cmpVersion(a, b)), sign, `${a} vs ${b}`);
  const outdated = (min) => page.eval(`Platform.outdated(${JSON.stringify({ minDesktopVersion: min })})`);
  assert.deepEqual(["0.1.11", "0.1.12", "0.2", "1", "x.y", ""].map(outdated), [false, true, true, true, false, false]);
});

test("amounts: fmt cuts to six places and groups, fmtUp rounds up to nine, plain has every digit", () => {
  const page = loadPage();
  const P = 10n ** 18n;
  const cases = [
    ["fmt", 1234567891900000000000n, [], "1,234.567891"],
    ["fmt", 100000000000n, [], "0"],
    ["fmt", 15n * P / 10n, [], "1.5"],
    ["fmt", P + 1n, [18], "1.000000000000000001"],
    ["fmt", -(15n * P) / 10n, [], "-1.5"],
    ["fmt", 123456789n * P, [], "123,456,789"],
    ["fmt", 2n ** 256n - 1n, [0], "115,792,089,237,316,195,423,570,985,008,687,907,853,269,984,665,640,564,039,457"],
    ["fmtUp", 21000000147000n, [], "0.000021001"],
    ["fmtUp", 21000000000000n, [], "0.000021"],
    ["fmtUp", 1n, [], "0.000000001"],
    ["fmtUp", 0n, [], "0"],
    ["plain", 1234567n * P + P / 2n, [], "1234567.5"],
    ["plain", P + 1n, [], "1.000000000000000001"],
    ["plain", 7n * P, [], "7"],
    ["hex", 255n, [], "0xff"],
    ["hex", 0n, [], "0x0"],
    ["short", "Q" + "a".repeat(128), [], "Qaaaaaaaaa…aaaaaaaa"],
    ["short", "x".repeat(20), [], "x".repeat(20)],
    ["short", "", [], ""],
  ];
  const lit = (v) => (typeof v === "bigint" ? v + "n" : JSON.stringify(v));
  for (const [fn, v, args, want] of cases) assert.equal(page.eval(`${fn}(${[v, ...args].map(lit)})`), want, `${fn}(${v})`);
});

test("parseAmount: the typed forms it accepts and its three refusals", () => {
  const page = loadPage({ core: amountCore() });
  page.eval("applyI18n()");
  const P = 10n ** 18n;
  const parse = (s) => {
    try {
      return page.win.parseAmount(s);
    } catch (e) {
      return e.message;
    }
  };
  const FMT = "Amount must be digits with one decimal point, e.g. 12.5";
  const cases = [
    [" 12,5 ", 125n * P / 10n],
    ["1 000", 1000n * P],
    ["1,000", P],
    ["0.000000000000000001", 1n],
    ["1." + "0".repeat(18) + "000", P],
    ["1,000.5", FMT],
    [".5", FMT],
    ["5.", FMT],
    ["1e3", FMT],
    ["-1", FMT],
    ["１", FMT],
    ["", FMT],
    ["0", "Invalid amount."],
    ["0.0", "Invalid amount."],
    ["0." + "0".repeat(18) + "1", "At most 18 decimal places."],
  ];
  for (const [s, want] of cases) assert.equal(parse(s), want, JSON.stringify(s));
});

test("rpc: a refusal is marked, every other failure is not", async () => {
  const answers = {
    refused: { status: 200, body: { jsonrpc: "2.0", error: { code: -32000, message: "nonce too low" } } },
    noMessage: { status: 200, body: { error: { code: 1 } } },
    nullError: { status: 200, body: { error: null, result: "0x5" } },
    tooMany: { status: 429, body: { error: { message: "ignored" } } },
    badGateway: { status: 502, body: "" },
    notJson: { status: 200, body: "<html>" },
  };
  const page = netPage({
    serve: (url, body) => {
      if (body.method === "down") throw new TypeError("Could not connect to server");
      return answers[body.method];
    },
  });
  const outcome = (m) => page.eval(`rpc(${JSON.stringify(m)}).then((r) => ({ r }), (e) => ({ m: e.message, marked: !!e.rpcRejected }))`);
  assert.deepEqual({ ...(await outcome("refused")) }, { m: "nonce too low", marked: true });
  assert.deepEqual({ ...(await outcome("noMessage")) }, { m: "RPC error ", marked: true });
  assert.deepEqual({ ...(await outcome("nullError")) }, { r: "0x5" });
  assert.deepEqual({ ...(await outcome("tooMany")) }, { m: "RPC error 429", marked: false });
  assert.deepEqual({ ...(await outcome("badGateway")) }, { m: "RPC error 502", marked: false });
  assert.equal((await outcome("notJson")).marked, false);
  assert.deepEqual({ ...(await outcome("down")) }, { m: "Could not connect to server", marked: false });
  const req = page.requests.at(-1);
  assert.equal(req.url, "http://127.0.0.1:47979/rpc");
  assert.deepEqual(Object.keys(req.body), ["jsonrpc", "id", "method", "params"]);
  assert.deepEqual([...req.body.params], []);
});

test("loadNetwork accepts only a pinned chain that the node confirms, and keeps the last good state", async () => {
  const cases = [
    [{ chainId: 79793, explorer: "HTTPS://x.example/", faucet: "ftp://f.example" }, 79793, "Testnet v2 · chain 79793", "dot ok"],
    [{ chainId: "79791", explorer: 5 }, "0x137af", "Testnet · chain 79791", "dot ok"],
    [{ chainId: 1 }, "0x1", "Cannot reach node: this app does not support chain 1; download the latest version from dovrelaine.example", "dot bad"],
    [{ chainId: "079791" }, "0x137af", "Cannot reach node: this app does not support chain 079791; download the latest version from dovrelaine.example", "dot bad"],
    [{ chainId: 79791 }, "0x137b1", "Cannot reach node: chain ID mismatch", "dot bad"],
    // A rate limit, a gateway, or an answer that names no chain is the server failing, whatever its body.
    [{ status: 429, body: { error: "too many requests" } }, "0x137af", "Cannot reach node: the server sent no configuration (HTTP 429)", "dot bad"],
    [{ status: 503, body: { chainId: 79791 } }, "0x137af", "Cannot reach node: the server sent no configuration (HTTP 503)", "dot bad"],
    [{ explorer: "https://x.example/" }, "0x137af", "Cannot reach node: the server sent no configuration (HTTP 200)", "dot bad"],
    [{ chainId: null }, "0x137af", "Cannot reach node: the server sent no configuration (HTTP 200)", "dot bad"],
    [{ chainId: [79791] }, "0x137af", "Cannot reach node: the server sent no configuration (HTTP 200)", "dot bad"],
  ];
  for (const [cfg, nodeChain, header, dot] of cases) {
    const page = netPage({ serve: server(cfg, { vez_chainId: nodeChain === 79793 ? "0x137b1" : nodeChain }) });
    await page.eval("loadNetwork()");
    assert.equal(page.$("netName").textContent, header);
    assert.equal(page.$("netDot").className, dot);
    if (dot === "dot ok") {
      assert.equal(page.eval("state.chainId"), String(cfg.chainId));
      const explorerOk = typeof cfg.explorer === "string";
      assert.equal(page.eval("state.cfg.explorer"), explorerOk ? cfg.explorer : "");
      assert.equal(page.visible("lnkExplorer"), explorerOk);
      assert.equal(page.visible("lnkFaucet"), false, "ftp and missing faucets hide the link");
    } else {
      assert.equal(page.eval("state.cfg"), null);
      assert.equal(page.visible("offline"), false, "an answer is no lost connection");
    }
  }

  // A failure after a success keeps the accepted configuration; only the header tells.
  let up = true;
  const page = netPage({
    serve: (url, body) => {
      if (!up) throw new TypeError("Could not connect to server");
      return server({ chainId: 79791, minDesktopVersion: "0.1.12" }, { vez_chainId: "0x137af" })(url, body);
    },
  });
  await page.eval("loadNetwork()");
  assert.ok(page.visible("outdated"));
  up = false;
  await page.eval("loadNetwork()");
  assert.equal(page.$("netName").textContent, "Cannot reach node: Could not connect to server");
  assert.ok(page.visible("offline"), "a failed configuration request shows the offline banner");
  assert.equal(page.eval("state.cfg.chainId"), "79791");
  assert.ok(page.visible("outdated"));
  up = true;
  await page.eval("loadNetwork()");
  assert.ok(!page.visible("offline"));
});

test("network guard: the first accepted chain, the bar, and accepting deletes only the old chain's pending lists", async () => {
  const pendingA = "dvrl.pending.79791." + ADDR.toLowerCase();
  const pendingB = "dvrl.pending.79791." + OTHER.toLowerCase();
  const pendingNew = "dvrl.pending.79793." + ADDR.toLowerCase();
  const cases = [
    // [stored, keystore, server chain, known chain afterwards, bar]
    [{}, null, 79793, "79793", false],
    [{}, "{}", 79793, "79791", true],
    [{ [pendingA]: "[]" }, null, 79793, "79791", true],
    [{ "dvrl.knownChain": "79793" }, "{}", 79793, "79793", false],
  ];
  for (const [store, keystore, chain, known, bar] of cases) {
    const page = netPage({ store, serve: server({ chainId: chain }, { vez_chainId: hex(chain) }) });
    page.host.handlers.ks_load = keystore;
    await page.eval("loadNetwork()");
    assert.equal(page.win.localStorage.getItem("dvrl.knownChain"), known, JSON.stringify(store));
    assert.equal(page.visible("netChanged"), bar);
  }
  // The host cannot answer: the computer counts as holding a wallet.
  const failing = netPage({ serve: server({ chainId: 79793 }, { vez_chainId: "0x137b1" }) });
  failing.host.handlers.ks_load = () => {
    throw new Error("E_KS_IO: denied");
  };
  await failing.eval("loadNetwork()");
  assert.equal(failing.win.localStorage.getItem("dvrl.knownChain"), "79791");

  const store = { "dvrl.knownChain": "79791", [pendingA]: "[1]", [pendingB]: "[2]", [pendingNew]: "[3]", "dvrl.tokens.79791": "[]" };
  const page = netPage({ store, serve: server({ chainId: "79793" }, { vez_chainId: "0x137b1" }) });
  await page.eval("loadNetwork()");
  assert.equal(
    page.$("netChangedText").textContent,
    "The network has been reset (was chain 79791, now Testnet v2 · chain 79793). Coins from the old test network do not carry over. Sending is paused until you confirm.",
  );
  page.eval("startNetwork()");
  page.click("btnNetAck");
  assert.ok(!page.visible("netChanged"));
  assert.equal(page.eval("state.netChanged"), null);
  const ls = page.win.localStorage;
  assert.deepEqual([ls.getItem("dvrl.knownChain"), ls.getItem(pendingA), ls.getItem(pendingB)], ["79793", null, null]);
  assert.deepEqual([ls.getItem(pendingNew), ls.getItem("dvrl.tokens.79791")], ["[3]", "[]"]);
});

const hex = (n) => "0x" + n.toString(16);

test("pending list: pruned by the server's hashes and by age, capped at 50, unreadable counts as empty", async () => {
  const now = Date.now();
  let history = { txs: [], synced: true };
  const page = netPage({ serve: (url) => (url.includes("api/history") ? (typeof history === "function" ? history() : history) : {}) });
  page.eval(`state.address = ${JSON.stringify(ADDR)}; state.chainId = "79791";`);
  const key = "dvrl.pending.79791." + ADDR.toLowerCase();
  const entry = (n, age) => ({ hash: HASH(n), from: ADDR, to: OTHER, value: "0xde0b6b3a7640000", time: now - age });
  const set = (list) => page.win.localStorage.setItem(key, JSON.stringify(list));
  const kept = () => JSON.parse(page.win.localStorage.getItem(key)).map((p) => p.hash);

  set([entry(1, 0), entry(2, 3600000), entry(3, 3599000), entry(4, 10)]);
  history = { txs: [{ hash: HASH(4).toUpperCase().replace("0X", "0x"), from: ADDR, to: OTHER, value: "0x1", block: 7, time: 1 }], synced: false, indexedTo: 6 };
  await page.eval("loadHistory()");
  assert.deepEqual(kept(), [HASH(1), HASH(3)], "listed (in capitals) and hour-old entries go");
  assert.equal(page.$("histInfo").textContent, "Reading the chain (up to block 6)…");
  const rows = [...page.$("hist").children].map((li) => li.textContent);
  assert.equal(rows.length, 3);
  assert.match(rows[0], /^Sent to Qcdcdcdcdc…cdcdcdcdWaiting for a block−1 DVRL$/);
  assert.equal(rows[2], "Sent to Qcdcdcdcdc…cdcdcdcdBlock 7 · " + new Date(1000).toLocaleString("en-US") + "−0 DVRL");

  history = () => {
    throw new TypeError("Could not connect to server");
  };
  set([entry(5, 1800000)]);
  await page.eval("loadHistory()");
  assert.deepEqual(kept(), [HASH(5)], "a failed history still shows a 30-minute-old entry");
  assert.equal(page.$("histInfo").textContent, "Could not load history.");
  set([entry(5, 3600001)]);
  await page.eval("loadHistory()");
  assert.deepEqual(kept(), []);
  assert.equal(page.$("hist").textContent, "No transactions yet.");

  for (const bad of ["{", '{"a":1}', "null"]) {
    page.win.localStorage.setItem(key, bad);
    assert.equal(page.eval("getPending().length"), 0);
  }
  set(Array.from({ length: 50 }, (_, i) => entry(100 + i, 0)));
  page.eval(`addPending(${JSON.stringify(entry(1, 0))})`);
  const list = kept();
  assert.equal(list.length, 50);
  assert.deepEqual([list[0], list[1], list[49]], [HASH(1), HASH(100), HASH(148)]);
  page.eval(`dropPending(${JSON.stringify(HASH(100))})`);
  assert.equal(kept().length, 49);
  // An answer that comes after the list was deleted (a network change, the wallet's removal)
  // writes nothing back.
  page.win.localStorage.removeItem(key);
  page.eval(`dropPending(${JSON.stringify(HASH(101))}, ${JSON.stringify(key)}); settlePending(${JSON.stringify(HASH(101))}, ${JSON.stringify(key)})`);
  assert.equal(page.win.localStorage.getItem(key), null);
  // No confirmed chain: no list to read or write.
  page.eval("state.chainId = null; addPending({ hash: 'x', time: 0 })");
  assert.equal(page.eval("getPending().length"), 0);
});

test("history rows: direction, sign and colour classes, failed status, token labels and explorer links", async () => {
  const txs = [
    { hash: HASH(1), from: OTHER, to: ADDR, block: 9, time: 1700000000 }, // no value
    { hash: HASH(2), from: ADDR.toLowerCase(), to: OTHER, value: "1500000000000000000", block: 8, time: 1700000000, status: "failed" },
    { hash: HASH(3), from: ADDR, to: "Q" + "ee".repeat(64), value: "0x0", block: 7, time: 1700000000 },
    { hash: "0x1234", from: OTHER, to: ADDR, value: "0x1", block: 6, time: 1700000000 },
  ];
  const page = netPage({ serve: (url) => (url.includes("api/history") ? { txs, synced: true } : {}) });
  page.eval(`state.address = ${JSON.stringify(ADDR)}; state.chainId = "79791";
    state.cfg = { chainId: "79791", explorer: "https://explorer.example/" };
    globalThis.findToken = (a) => (String(a).toLowerCase() === "q" + "ee".repeat(64) ? { symbol: "DVTT" } : null);
    globalThis.opened = []; window.open = (...a) => opened.push(a);
    localStorage.setItem("dvrl.pending.79791." + state.address.toLowerCase(),
      JSON.stringify([{ hash: ${JSON.stringify(HASH(9))}, from: state.address, to: ${JSON.stringify(OTHER)}, value: "0x0", time: Date.now(), token: { symbol: "DVTT", amount: "2.5" } }]));`);
  await page.eval("loadHistory()");
  const li = [...page.$("hist").children];
  const view = li.map((r) => [r.querySelector("div > div").textContent, r.querySelector(".amt").textContent, r.querySelector(".amt").className, r.classList.contains("link")]);
  assert.deepEqual(view, [
    ["Sent to Qcdcdcdcdc…cdcdcdcd", "−2.5 DVTT", "amt out", true],
    ["Received from Qcdcdcdcdc…cdcdcdcd", "+0 DVRL", "amt in", true],
    ["Sent to Qcdcdcdcdc…cdcdcdcd", "−1.5 DVRL", "amt out", true],
    ["Contract call (DVTT)", "", "amt out", true],
    ["Received from Qcdcdcdcdc…cdcdcdcd", "+0 DVRL", "amt in", false],
  ]);
  assert.equal(li[2].querySelector(".muted").textContent, "Block 8 · " + new Date(1700000000000).toLocaleString("en-US") + " · FAILED");
  li[1].dispatchEvent(new page.win.MouseEvent("click", { bubbles: true }));
  li[3].dispatchEvent(new page.win.KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
  assert.equal(page.eval("JSON.stringify(opened)"), JSON.stringify([
    ["https://explorer.example/tx/" + HASH(1), "_blank", "noopener,noreferrer"],
    ["https://explorer.example/tx/" + HASH(3), "_blank", "noopener,noreferrer"],
  ]));
  // Without an explorer no row is a link.
  page.eval("state.cfg.explorer = ''");
  await page.eval("loadHistory()");
  assert.equal(page.doc.querySelectorAll("#hist li.link").length, 0);
  await settle();
});

// A wallet open on chain 79791 with `balance` planck, a node answering `node`, and the send card.
async function sendPage({ node = {}, balance = 10n ** 18n, sendResult } = {}) {
  const sent = [];
  const fees = { vez_chainId: "0x137af", vez_maxPriorityFeePerGas: "0x3b9aca00", vez_getBlockByNumber: { baseFeePerGas: "0x3b9aca00" }, vez_getTransactionCount: "0x4", vez_estimateGas: "0x5208" };
  const page = netPage({
    store: { "dvrl.knownChain": "79791" },
    serve: server({ chainId: 79791 }, {
      ...fees,
      ...node,
      vez_sendRawTransaction: (p) => {
        sent.push([...p]);
        return sendResult ? sendResult() : HASH(1);
      },
    }),
  });
  page.core.wallet.signTransfer = (req) => ({ ok: true, value: { hash: HASH(0xabc), raw: "0x02" + req.nonce.slice(2), req } });
  page.sent = sent;
  page.eval(`wire(); state.address = ${JSON.stringify(ADDR)}; state.balance = ${balance}n;`);
  await page.eval("loadNetwork()");
  return page;
}

const WARN = "A transaction that may have been sent is still waiting for a block. Check the list below before sending again.";
const warned = (page) => [...page.$("mBody").querySelectorAll("p.warn")].map((p) => p.textContent);

const review = async (page, to, amount) => {
  page.$("sendTo").value = to;
  page.$("sendAmt").value = amount;
  page.$("sendErr").textContent = "";
  page.eval("globalThis.done = review()");
  await until(() => page.visible("modal") || !page.$("btnReview").disabled);
  return page.$("sendErr").textContent;
};

test("review refuses in its fixed order, with the fee ceilings and the balance at their exact edges", async () => {
  const P = 10n ** 18n;
  const edge = { vez_maxPriorityFeePerGas: hex(P), vez_getBlockByNumber: { baseFeePerGas: "0x0" }, vez_estimateGas: "0x1" };
  const cases = [
    // [to, amount, page options, extra state, expected]
    ["Qxyz", "1", {}, "", "Invalid recipient address. DVRL addresses start with Q followed by 128 hex characters."],
    [ADDR.toLowerCase(), "x", {}, "", "That is your own address."],
    ["\u0085" + ADDR + "\u0085", "x", {}, "", "That is your own address."], // white space the core trims
    [OTHER, "1e3", {}, "", "Amount must be digits with one decimal point, e.g. 12.5"],
    [OTHER, "0", {}, "", "Invalid amount."],
    [OTHER, "0." + "0".repeat(18) + "1", {}, "", "At most 18 decimal places."],
    [OTHER, "0.1", {}, "state.cfg = null;", "Cannot reach node: "],
    [OTHER, "0.1", {}, "state.outdated = true;", "This app version is too old for the network. Download the latest version from dovrelaine.example before sending."],
    [OTHER, "0.1", {}, "state.netChanged = { from: '79791', to: '79793' };", "The network changed. Confirm the new network in the yellow bar first."],
    [OTHER, "0.1", {}, 'const o = rpc; rpc = (m, p) => (m === "vez_chainId" ? Promise.resolve("0x137b1") : o(m, p));', "The node changed chain ID; stopping for safety."],
    [OTHER, "0.1", { node: { vez_estimateGas: hex(200001) } }, "", "The network asked for an unusually large fee. Not sending for safety."],
    [OTHER, "0.1", { node: { vez_estimateGas: hex(200000) } }, "", ""],
    [OTHER, "0.1", { node: { ...edge, vez_maxPriorityFeePerGas: hex(P + 1n) }, balance: 10n * P }, "", "The network asked for an unusually large fee. Not sending for safety."],
    [OTHER, "0.1", { node: edge, balance: 10n * P }, "", ""],
    [OTHER, "0.5", { node: edge, balance: P + P / 2n - 1n }, "", "Insufficient balance (need 1.5 DVRL including the maximum fee)."],
    [OTHER, "0.5", { node: edge, balance: P + P / 2n }, "", ""],
  ];
  for (const [to, amount, opts, extra, want] of cases) {
    const page = await sendPage(opts);
    page.eval(extra);
    const msg = await review(page, to, amount);
    assert.equal(msg, want, `${to.slice(0, 6)} ${amount} ${extra}`);
    assert.equal(page.visible("modal"), want === "", "the confirmation opens only when every check passed");
    assert.equal(page.$("btnReview").textContent, want === "" ? "Estimating fee…" : "Review transaction");
  }
});

test("the confirmation's rows, then OK: entry stored before submission, removed only on a refusal", async () => {
  const page = await sendPage({ node: { vez_getBlockByNumber: { baseFeePerGas: "0x2540be400" }, vez_maxPriorityFeePerGas: "0x8c" } });
  const key = "dvrl.pending.79791." + ADDR.toLowerCase();
  page.$("sendTo").value = "  " + OTHER + "\n";
  page.$("sendAmt").value = "0.000000000000000123";
  page.eval("globalThis.done = review()");
  await until(() => page.visible("modal") || page.$("sendErr").textContent);
  assert.equal(page.$("sendErr").textContent, "");
  const rows = [...page.$("mBody").children].map((n) => n.textContent);
  // fee cap 2 × 10,000,000,000 + 140 planck, times 21,000 gas = 420,000,002,940,000 planck
  assert.deepEqual(rows, [
    "NetworkTestnet (chain 79791)",
    "AssetDVRL (native coin)",
    "To" + OTHER,
    "Amount0.000000000000000123 DVRL",
    "Max fee0.000420001 DVRL",
    "Warning: the fee is unusually high compared with the amount. Check before confirming.",
    "Sent transactions cannot be cancelled. Double-check the address.",
  ]);
  assert.equal(page.doc.querySelector("#mBody .kv:nth-child(3) .mono").textContent, OTHER);

  // A refusal removes the entry; a lost connection keeps it (the node may have it).
  let answer = () => {
    throw Object.assign(new Error("nonce too low"), { rpc: true });
  };
  page.win.__sendAnswer = () => answer();
  page.eval(`const orig = rpc; rpc = async (m, p) => {
      if (m !== "vez_sendRawTransaction") return orig(m, p);
      globalThis.storedAtSubmit = localStorage.getItem(${JSON.stringify(key)});
      const a = __sendAnswer();
      if (a === "refuse") { const e = new Error("nonce too low"); e.rpcRejected = true; throw e; }
      if (a === "drop") throw new TypeError("Could not connect to server");
      return a;
    };`);
  answer = () => "refuse";
  page.click("mOk");
  await until(() => page.$("mErr").textContent !== "");
  assert.equal(page.$("mErr").textContent, "nonce too low");
  assert.match(page.eval("storedAtSubmit"), new RegExp(HASH(0xabc)));
  assert.equal(page.win.localStorage.getItem(key), "[]");
  answer = () => "drop";
  page.click("mOk");
  await until(() => page.$("mErr").textContent === "Could not connect to server");
  assert.equal(JSON.parse(page.win.localStorage.getItem(key)).length, 1);
  assert.deepEqual(Object.keys(JSON.parse(page.win.localStorage.getItem(key))[0]), ["hash", "from", "to", "value", "time"]);
  answer = () => HASH(0xabc);
  page.click("mOk");
  await until(() => !page.visible("modal"), 3000).catch(() => assert.fail("still open: " + page.$("mErr").textContent + "/" + page.$("mOk").textContent));
  await page.eval("done");
  assert.ok(!page.visible("modal"));
  assert.equal(page.$("feeInfo").textContent, "Sent. The transaction should be in a block within 6 to 12 seconds.");
  assert.deepEqual([page.$("sendTo").value, page.$("sendAmt").value], ["", ""]);
});

test("a submission whose outcome cannot be known closes the dialog as sent, with its own status; a clear refusal stays a failure", async () => {
  const key = "dvrl.pending.79791." + ADDR.toLowerCase();
  const MAY = "The transaction may have been sent: no clear answer came back. Look for it in the list below before sending again.";
  const cutOff = () =>
    new Response(new ReadableStream({ start: (c) => (c.enqueue(new TextEncoder().encode('{"jsonrpc":"2.0",')), c.error(new TypeError("Load failed"))) }));
  const ENTRY = ["hash", "from", "to", "value", "time"];
  const MARKED = [...ENTRY, "unsure"];
  const cases = [
    // [the submission's answer, what the card or the dialog shows, the stored entries' members]
    ["a JSON-RPC error", () => new Response('{"jsonrpc":"2.0","id":1,"error":{"code":-32000,"message":"nonce too low"}}'), "dialog: nonce too low", []],
    ["HTTP 429", () => new Response("{}", { status: 429 }), "dialog: RPC error 429", [ENTRY]],
    ["HTTP 404", () => new Response("{}", { status: 404 }), "dialog: RPC error 404", [ENTRY]],
    ["the connection lost", () => Promise.reject(new page.win.TypeError("Load failed")), "card: " + MAY, [MARKED]],
    ["HTTP 502", () => new Response("{}", { status: 502 }), "card: " + MAY, [MARKED]],
    ["HTTP 300", () => new Response("{}", { status: 300 }), "card: " + MAY, [MARKED]],
    ["a body that is no JSON", () => new Response("<html>"), "card: " + MAY, [MARKED]],
    ["a body cut off", cutOff, "card: " + MAY, [MARKED]],
    ["a body over 8 MB", () => new Response(" ".repeat(8 * 1024 * 1024 + 1)), "card: " + MAY, [MARKED]],
  ];
  let page;
  for (const [name, answer, want, stored] of cases) {
    page = await sendPage();
    const serve = page.win.__serve;
    page.win.__serve = (url, init) => (init && init.body && JSON.parse(init.body).method === "vez_sendRawTransaction" ? answer() : serve(url, init));
    assert.equal(await review(page, OTHER, "0.1"), "", name);
    assert.deepEqual(warned(page), [], name + ": no warning before");
    page.click("mOk");
    await until(() => !page.visible("modal") || page.$("mErr").textContent);
    const shown = page.visible("modal") ? "dialog: " + page.$("mErr").textContent : "card: " + page.$("feeInfo").textContent;
    if (page.visible("modal")) page.click("mCancel");
    await page.eval("done");
    assert.equal(shown, want, name);
    assert.deepEqual(JSON.parse(page.win.localStorage.getItem(key)).map(Object.keys), stored, name + ": pending entries");
    if (want.startsWith("card")) assert.deepEqual([page.$("sendTo").value, page.$("sendAmt").value], ["", ""], name + ": the card is cleared");
    // One that may have gone: the next confirmation warns while its entry waits for a block.
    assert.equal(await review(page, OTHER, "0.2"), "");
    assert.deepEqual(warned(page), stored.length && stored[0].includes("unsure") ? [WARN] : [], name + ": the next confirmation");
    page.click("mCancel");
    await page.eval("done");
  }
});

test("a submission counts as may-have-been-sent in its stored entry until its answer, in the list it began in, whatever closed the dialog meanwhile", async () => {
  const keyOf = (a) => "dvrl.pending.79791." + a.toLowerCase();
  const stored = (page, a = ADDR) => JSON.parse(page.win.localStorage.getItem(keyOf(a)));
  const held = () => {
    let answer;
    const promise = new Promise((r) => (answer = r));
    return { promise, answer };
  };
  const THIRD = "Q" + "ef".repeat(64);
  const cases = [
    // [what closes the dialog while the answer is held, then what happens before the answer comes]
    ["Cancel", "", "a history load waits meanwhile"],
    ["a lock", "lockWallet(); state.address = " + JSON.stringify(THIRD), "another wallet is open"],
  ];
  for (const [name, close, meanwhile] of cases) {
    const page = await sendPage();
    const send = held();
    const history = held();
    const serve = page.win.__serve;
    page.win.__serve = (url, init) => {
      if (init && init.body && JSON.parse(init.body).method === "vez_sendRawTransaction") return send.promise;
      if (url.includes("api/history") && meanwhile.startsWith("a history")) return history.promise;
      return serve(url, init);
    };
    assert.equal(await review(page, OTHER, "0.1"), "", name);
    page.click("mOk");
    await until(() => stored(page)?.length === 1);
    assert.deepEqual(Object.keys(stored(page)[0]), ["hash", "from", "to", "value", "time", "unsure"], name + ": marked before the answer");
    assert.equal(stored(page)[0].unsure, true);
    if (close) page.eval(close);
    else page.click("mCancel");
    await page.eval("done");
    if (!close) {
      // Every confirmation meanwhile warns; the card keeps what was typed.
      assert.equal(await review(page, OTHER, "0.1"), "", name);
      assert.deepEqual(warned(page), [WARN], name);
      page.click("mCancel");
      await page.eval("done");
    }
    const load = meanwhile.startsWith("a history") ? page.eval("loadHistory()") : null;
    await settle();
    send.answer(new Response(JSON.stringify({ jsonrpc: "2.0", id: 1, result: HASH(0xabc) })));
    await until(() => stored(page)[0] && !("unsure" in stored(page)[0]));
    history.answer(new Response(JSON.stringify({ txs: [], synced: true })));
    await load;
    assert.deepEqual(stored(page).map(Object.keys), [["hash", "from", "to", "value", "time"]], name + ": " + meanwhile);
    assert.equal(page.win.localStorage.getItem(keyOf(THIRD)), null, name + ": no other list written");
    if (!close) {
      assert.equal(await review(page, OTHER, "0.1"), "", name);
      assert.deepEqual(warned(page), [], name + ": answered, no warning");
    }
  }
});

test("a stored mark: a list stored without it warns of nothing; it goes with its entry once the history lists the hash", async () => {
  const page = await sendPage();
  const key = "dvrl.pending.79791." + ADDR.toLowerCase();
  const now = Date.now();
  const entry = (n, more = {}) => ({ hash: HASH(n), from: ADDR, to: OTHER, value: "0x1", time: now, ...more });
  page.win.localStorage.setItem(key, JSON.stringify([entry(1), entry(2, { token: { symbol: "DVTT", amount: "1" } })]));
  assert.equal(await review(page, OTHER, "0.1"), "");
  assert.deepEqual(warned(page), [], "an older list");
  page.click("mCancel");
  await page.eval("done");

  page.win.localStorage.setItem(key, JSON.stringify([entry(3, { unsure: true }), entry(1)]));
  const serve = page.win.__serve;
  page.win.__serve = (url, init) => (url.includes("api/history") ? new Response(JSON.stringify({ txs: [{ hash: HASH(3) }], synced: true })) : serve(url, init));
  await page.eval("loadHistory()");
  assert.deepEqual(JSON.parse(page.win.localStorage.getItem(key)), [entry(1)]);
  assert.equal(await review(page, OTHER, "0.1"), "");
  assert.deepEqual(warned(page), [], "its entry gone");
});

test("Max fills the balance less the probe's maximum fee, against the typed recipient or the own address", async () => {
  const P = 10n ** 18n;
  const cases = [
    ["", P, ADDR, "0.999937"],
    ["Qnot", P, ADDR, "0.999937"],
    [OTHER, P, OTHER, "0.999937"],
    [OTHER, 63000000000000n, OTHER, "Balance too low to pay the fee."],
    [OTHER, null, OTHER, "Balance too low to pay the fee."],
  ];
  for (const [to, balance, probe, want] of cases) {
    const page = await sendPage({ balance: balance ?? 0n });
    if (balance === null) page.eval("state.balance = null");
    page.$("sendTo").value = to;
    await page.eval("setMax()");
    const estimate = page.requests.filter((r) => r.method === "vez_estimateGas").at(-1).body.params[0];
    assert.deepEqual({ ...estimate }, { from: ADDR, to: probe, value: "0x1" });
    assert.equal(page.$("sendAmt").value || page.$("sendErr").textContent, want === "0.999937" ? "0.999937" : want);
  }
});

test("refresh: idle without a wallet or while hidden; another chain shows nothing and reloads at most every 10 s; a failed read only turns the dot red", async () => {
  const node = { vez_getBalance: "0xde0b6b3a7640000", vez_blockNumber: hex(1234567), vez_chainId: "0x137af" };
  const page = netPage({ store: { "dvrl.knownChain": "79791" }, serve: server({ chainId: 79791 }, node) });
  const count = (m) => page.requests.filter((r) => r.method === m || r.url.includes(m)).length;
  page.eval("startRefreshTimer = () => {}; wire();");
  await page.eval("loadNetwork()");
  // The timer's tick, as it runs every 6 s.
  const tick = () => page.eval(`(() => { if (state.address && document.visibilityState !== "hidden") return refresh(); })()`);
  await tick();
  assert.equal(page.requests.length, 2, "only the configuration load: no wallet is open");

  page.eval(`state.address = ${JSON.stringify(ADDR)}`);
  Object.defineProperty(page.doc, "visibilityState", { value: "hidden", configurable: true });
  await tick();
  assert.equal(page.requests.length, 2, "nothing while the window is hidden");
  Object.defineProperty(page.doc, "visibilityState", { value: "visible", configurable: true });
  await tick();
  await settle();
  assert.deepEqual([page.$("bal").textContent, page.$("netHeight").textContent, page.$("netDot").className], ["1", "block 1,234,567", "dot ok"]);
  assert.equal(count("api/history"), 1);

  node.vez_chainId = "0x137b1";
  node.vez_getBalance = "0x0";
  const configs = count("api/config");
  await tick();
  await tick();
  // The pacer may hold a load a moment: wait for it, then for a second one that must not come.
  await until(() => count("api/config") === configs + 1).catch(() => {});
  await new Promise((r) => setTimeout(r, 50));
  assert.equal(count("api/config"), configs + 1, "one configuration load in 10 s");
  assert.equal(page.$("bal").textContent, "1");
  assert.equal(count("api/history"), 1, "no history of the other chain");
  page.eval("state.netReloadAt -= 10001");
  await tick();
  await until(() => count("api/config") === configs + 2).catch(() => {});
  assert.equal(count("api/config"), configs + 2);

  node.vez_chainId = "0x137af";
  node.vez_getBalance = () => {
    throw new Error("down");
  };
  await tick();
  await settle();
  assert.deepEqual([page.$("bal").textContent, page.$("netDot").className], ["1", "dot bad"]);
  await until(() => count("api/history") === 2).catch(() => {}); // the pacer may hold it a moment
  assert.equal(count("api/history"), 2, "the history still loads");

  // Answers that arrive after a lock write nothing.
  node.vez_getBalance = "0x1";
  const late = page.eval("refresh()");
  page.eval("state.address = null; state.balance = null;");
  await late;
  assert.equal(page.eval("state.balance"), null);
  assert.equal(page.$("bal").textContent, "1");
});

// The node answers `method` only when the test opens the gate.
function holdBack(page, method) {
  page.eval(`{ const o = rpc; globalThis.gate = new Promise((r) => (globalThis.openGate = r));
    rpc = async (m, p) => { if (m === ${JSON.stringify(method)}) await gate; return o(m, p); }; }`);
}

test("reads that outlive a lock are dropped: no confirmation, no message, no amount, also after an unlock", async () => {
  const cases = [
    // [what runs, the read held back, unlock the same wallet before it answers]
    ["review()", "vez_estimateGas", false],
    ["review()", "vez_estimateGas", true],
    ["setMax()", "vez_estimateGas", true],
  ];
  for (const [run, held, unlockAgain] of cases) {
    const page = await sendPage();
    holdBack(page, held);
    page.$("sendTo").value = OTHER;
    page.$("sendAmt").value = "0.1";
    page.eval(`globalThis.done = ${run}`);
    await until(() => page.requests.some((r) => r.method === "vez_getTransactionCount"));
    page.eval("lockWallet()");
    if (unlockAgain) page.eval(`state.address = ${JSON.stringify(ADDR)}; state.balance = 10n ** 18n;`);
    page.eval("openGate()");
    await page.eval("done");
    await settle();
    const what = `${run} ${unlockAgain ? "locked and unlocked" : "locked"}`;
    assert.equal(page.visible("modal"), false, what);
    assert.equal(page.$("sendErr").textContent, "", what);
    assert.equal(page.$("sendAmt").value, "", what);
    assert.equal(page.$("btnReview").disabled, false, what);
  }
});

test("a refusal that arrives after a lock still removes the pending entry", async () => {
  const page = await sendPage();
  const key = "dvrl.pending.79791." + ADDR.toLowerCase();
  page.$("sendTo").value = OTHER;
  page.$("sendAmt").value = "0.1";
  page.eval("globalThis.done = review()");
  await until(() => page.visible("modal"));
  page.eval(`{ const o = rpc; globalThis.gate = new Promise((r) => (globalThis.openGate = r));
    rpc = async (m, p) => {
      if (m !== "vez_sendRawTransaction") return o(m, p);
      await gate;
      const e = new Error("nonce too low"); e.rpcRejected = true; throw e;
    }; }`);
  page.click("mOk");
  await until(() => page.win.localStorage.getItem(key)?.includes(HASH(0xabc)));
  page.eval("lockWallet()");
  page.eval("openGate()");
  await page.eval("done");
  await settle();
  assert.equal(page.win.localStorage.getItem(key), "[]");
});

test("node quantities: up to 256 bits in at most 128 digits; longer answers are unreadable and change nothing", async () => {
  const page = loadPage();
  const MAX = 2n ** 256n - 1n;
  const cases = [
    ["0x" + "f".repeat(64), MAX],
    ["0x" + "0".repeat(70) + "1", 1n],
    ["0X" + "0".repeat(126) + "1F", 31n], // a quantity padded to a whole 64-byte word
    ["0".repeat(127) + "7", 7n],
    ["0x" + "0".repeat(128) + "1", null],
    ["0".repeat(128) + "7", null],
    ["0x" + "0".repeat(4 << 20) + "g", null],
    [MAX.toString(), MAX],
    [79791, 79791n],
    ["0x" + "1" + "0".repeat(64), null],
    [(MAX + 1n).toString(), null],
    ["0x" + "f".repeat(250000), null],
    ["9".repeat(250000), null],
    ["-0x1", null],
    ["0x", null],
    [-1, null],
  ];
  for (const [v, want] of cases) {
    let got;
    try {
      got = page.win.big(v);
    } catch {
      got = null;
    }
    assert.equal(got, want, String(v).slice(0, 70));
  }

  const huge = await sendPage({ node: { vez_getBalance: "0x" + "f".repeat(100000), vez_blockNumber: "0x10" } });
  huge.$("bal").textContent = "1";
  await huge.eval("refresh()");
  assert.equal(huge.$("netDot").className, "dot bad");
  assert.equal(huge.$("bal").textContent, "1");
});

test("history: at most 500 rows of an answer, in the order received, below the pending ones", async () => {
  const n = 1200;
  const txs = Array.from({ length: n }, (_, i) => ({ hash: HASH(i + 1), from: OTHER, to: ADDR, value: "0x1", block: n - i, time: 1700000000 }));
  const page = netPage({ serve: (url) => (url.includes("api/history") ? { txs, synced: true } : {}) });
  page.eval(`state.address = ${JSON.stringify(ADDR)}; state.chainId = "79791";
    localStorage.setItem("dvrl.pending.79791." + state.address.toLowerCase(),
      JSON.stringify([{ hash: ${JSON.stringify(HASH(0xfff))}, from: state.address, to: ${JSON.stringify(OTHER)}, value: "0x1", time: Date.now() }]));`);
  await page.eval("loadHistory()");
  const blocks = [...page.$("hist").children].map((li) => li.querySelector(".muted").textContent.split(" · ")[0]);
  assert.equal(blocks.length, 1 + 500);
  assert.deepEqual([blocks[0], blocks[1], blocks[500]], ["Waiting for a block", "Block 1200", "Block 701"]);
});

test("server texts are shown cut: node messages, chain ids, history fields; an overlong explorer is none", async () => {
  const MB = 1 << 20;
  const long = "node-failure-" + "x".repeat(MB);
  const digits = "9".repeat(MB);
  const cut = (s, max) => s.slice(0, max - 1) + "…";
  let cfg = { chainId: 79791 };
  let node = {};
  let history = {};
  const net = netPage({
    store: { "dvrl.knownChain": "79791" },
    serve: (url, body) => {
      if (url.endsWith("/api/config")) return cfg;
      if (url.includes("/api/history")) return history;
      if (node[body.method]) return { error: { code: -32000, message: node[body.method] } };
      return { result: { vez_chainId: "0x137af", vez_estimateGas: "0x5208", vez_getBlockByNumber: { baseFeePerGas: "0x1" } }[body.method] ?? "0x1" };
    },
  });
  net.core.wallet.validAddress = (a) => ({ ok: true, value: /^Q[0-9a-f]{128}$/i.test(a.trim()) });
  net.eval(`wire(); state.address = ${JSON.stringify(ADDR)}; state.balance = 10n ** 18n;`);
  const header = async () => {
    await net.eval("loadNetwork()");
    return net.$("netName").textContent;
  };

  node = { vez_chainId: long };
  assert.equal(await header(), "Cannot reach node: " + cut(long, 300));
  node = {};
  cfg = { chainId: "0".repeat(MB) + "79791" };
  assert.equal(await header(), "Cannot reach node: this app does not support chain " + cut(cfg.chainId, 80) + "; download the latest version from dovrelaine.example");

  cfg = { chainId: 79791, explorer: "https://e.example/" + "e".repeat(2048 - 18), faucet: "https://f.example/" + "f".repeat(2048) };
  assert.equal(await header(), "Testnet · chain 79791");
  assert.equal(net.eval("state.cfg.explorer").length, 2048, "an address of 2,048 characters is kept");
  assert.equal(net.eval("state.cfg.faucet"), "");
  assert.equal(net.visible("lnkFaucet"), false);

  node = { vez_estimateGas: long };
  net.$("sendTo").value = OTHER;
  net.$("sendAmt").value = "0.1";
  await net.eval("review()");
  assert.equal(net.$("sendErr").textContent, cut(long, 300));

  history = { txs: [{ hash: HASH(1), from: OTHER, to: ADDR, value: "0x1", block: digits, time: 1700000000 }], synced: false, indexedTo: digits };
  await net.eval("loadHistory()");
  assert.equal(net.$("histInfo").textContent, "Reading the chain (up to block " + cut(digits, 80) + ")…");
  assert.equal(net.doc.querySelector("#hist .muted").textContent, "Block " + cut(digits, 80) + " · " + new Date(1700000000000).toLocaleString("en-US"));

  // The cut itself: at the bound nothing, past it one character less and "…", never half a pair.
  const clip = (v, max) => net.win.clip(v, max);
  assert.equal(clip("x".repeat(300)), "x".repeat(300));
  assert.equal(clip("x".repeat(301)), "x".repeat(299) + "…");
  assert.equal(clip(undefined), "");
  assert.equal(clip("😀".repeat(200)), "😀".repeat(149) + "…");
  // Bidirectional controls go first, and count for nothing; every other character stays.
  const controls = "\u061c\u200e\u200f\u202a\u202b\u202c\u202d\u202e\u2066\u2067\u2068\u2069";
  assert.equal(clip("a" + controls + "b\u200b\u05d0\u0627"), "ab\u200b\u05d0\u0627");
  assert.equal(clip(controls.repeat(50) + "x".repeat(300)), "x".repeat(300));
  node = { vez_chainId: "refused\u202e by the node" };
  assert.equal(await header(), "Cannot reach node: refused by the node");
  node = {};
  cfg = { chainId: "1\u202e" };
  assert.equal(await header(), "Cannot reach node: this app does not support chain 1; download the latest version from dovrelaine.example");
  history = { txs: [{ hash: HASH(2), from: OTHER, to: ADDR, value: "0x1", block: "5\u2067", time: 1700000000 }], synced: false, indexedTo: "\u202d7" };
  await net.eval("loadHistory()");
  assert.equal(net.$("histInfo").textContent, "Reading the chain (up to block 7)…");
  assert.equal(net.doc.querySelector("#hist .muted").textContent, "Block 5 · " + new Date(1700000000000).toLocaleString("en-US"));
});

test("a refresh that succeeds while the header shows a failed load reloads the configuration, at most every 10 s", async () => {
  let configUp = true;
  const node = { vez_getBalance: "0x0", vez_blockNumber: "0x10", vez_chainId: "0x137af" };
  const honest = server({ chainId: 79791 }, node);
  const page = netPage({
    store: { "dvrl.knownChain": "79791" },
    serve: (url, body) => {
      if (url.endsWith("/api/config") && !configUp) throw new TypeError("Could not connect to server");
      return honest(url, body);
    },
  });
  const configs = () => page.requests.filter((r) => r.url.endsWith("/api/config")).length;
  page.eval(`state.address = ${JSON.stringify(ADDR)}`);
  await page.eval("loadNetwork()");
  const fail = async () => {
    configUp = false;
    await page.eval("loadNetwork()"); // as the "online" event starts it
    configUp = true;
    assert.equal(page.$("netName").textContent, "Cannot reach node: Could not connect to server");
    assert.ok(page.visible("offline"));
  };
  const refreshed = async () => {
    await page.eval("refresh()");
    // The reload's own requests wait their turn behind the refresh's at the server's pace.
    await until(() => page.$("netName").textContent === "Testnet · chain 79791" && !page.visible("offline"), 3000).catch(() => {});
    await settle();
  };

  await fail();
  let before = configs();
  await refreshed();
  assert.equal(configs(), before + 1);
  assert.equal(page.$("netName").textContent, "Testnet · chain 79791");
  assert.deepEqual([page.$("netDot").className, page.visible("offline")], ["dot ok", false]);

  // Within 10 s of that reload the next failure waits for a later refresh.
  await fail();
  before = configs();
  await refreshed();
  assert.equal(configs(), before, "no second reload within 10 s");
  assert.match(page.$("netName").textContent, /^Cannot reach node/);
  page.eval("state.netReloadAt -= 10001");
  await refreshed();
  assert.equal(configs(), before + 1);
  assert.equal(page.$("netName").textContent, "Testnet · chain 79791");

  // A header that shows no failure costs a refresh no configuration load.
  page.eval("state.netReloadAt -= 10001");
  before = configs();
  await refreshed();
  assert.equal(configs(), before);

  // The wall clock set back an hour holds nothing back: the 10 s pass on the steady clock.
  page.eval("Date.now = ((wall) => () => wall() - 3600 * 1000)(Date.now)");
  await fail();
  page.eval("state.netReloadAt -= 10001");
  before = configs();
  await refreshed();
  assert.equal(configs(), before + 1, "a reload with the clock set back");
  assert.equal(page.$("netName").textContent, "Testnet · chain 79791");
});
