// A page with an open wallet on a chain, a stand-in node (JSON-RPC over the page's fetch) and a
// core whose token calls speak a readable stand-in encoding: call data is the hex of the JSON
// [kind, ...args], and a contract answers the hex of the JSON {v}. The real encoding is the
// core's and is tested with the real module; these tests are about the page's flows.
import { loadPage, fakeCore } from "./page.mjs";

export const lower = (a) => "Q" + a.slice(1).toLowerCase();
export const OWN = "Q" + "Ab".repeat(64);
export const OTHER = "Q" + "cd".repeat(64);
export const SEC = "Q" + "5e".repeat(64);
export const DEFAULT =
  "Q4CB9CB2332Ac86881eaB6d38F61ce8CCc545873DB56646295b43B8D35265fdDb141AEBC2896B0713F843CA5995B547aF62de35dfB9E750e963AeD991F3e5220a";

const toHex = (s) => "0x" + Buffer.from(s, "utf8").toString("hex");
const fromHex = (h) => Buffer.from(String(h).slice(2), "hex").toString("utf8");
const ok = (value) => ({ ok: true, value });
const fail = (error) => ({ ok: false, error });
const isAddr = (a) => typeof a === "string" && /^Q[0-9a-fA-F]{128}$/.test(a.trim());

export function tokenCore() {
  const core = fakeCore();
  core.signed = [];
  Object.assign(core.wallet, {
    validAddress: (a) => ok(isAddr(a)),
    tokenData: (kind, ...args) => {
      const want = { decimals: 0, symbol: 0, name: 0, balanceOf: 1, transfer: 2 }[kind];
      if (want === undefined || args.length !== want) return fail("E_TX_PARAMS");
      if (want > 0 && !isAddr(args[0])) return fail("E_TO");
      if (kind === "transfer" && !/^\d+$/.test(args[1])) return fail("E_AMOUNT");
      return ok(toHex(JSON.stringify([kind, ...args.map((a) => a.trim())])));
    },
    tokenResult: (kind, result) => {
      if (typeof result !== "string" || !/^0x([0-9a-f]{2})+$/.test(result)) return fail("E_TOKEN_DATA");
      const { v } = JSON.parse(fromHex(result));
      if (kind === "decimals" && !(Number.isInteger(v) && v >= 0 && v <= 36)) return fail("E_TOKEN_DATA");
      if (kind === "symbol" && (!/^[A-Za-z0-9._-]{1,11}$/.test(v) || v.toLowerCase() === "dvrl")) return fail("E_TOKEN_SYMBOL");
      if (kind === "balanceOf") return ok(String(v));
      return ok(v);
    },
    signCall: (req) => {
      if (!core.open) return fail("E_LOCKED");
      core.signed.push(req);
      const n = core.signed.length.toString(16).padStart(64, "0");
      return ok({ hash: "0x" + n, raw: "0x02" + n });
    },
  });
  return core;
}

// A contract: decimals, symbol, name, balances by lower-case owner (or a balanceOf member that
// replaces them), and how transfer answers.
// A member that is a function of the call's arguments may answer anything, or throw
// {rpc: message} for a revert; "silent" answers "0x" to every call.
export function contract(over = {}) {
  return { decimals: 6, symbol: "SEC", name: "Second Token", balances: {}, transfer: true, ...over };
}

export function fakeNode() {
  const node = {
    chainId: 79791n,
    tip: 1000000000n,
    baseFee: 1000000000n,
    gas: 50000n,
    nonce: 3n,
    contracts: {},
    calls: [],
    sent: [],
    fail: {}, // method -> {rpc: message} (a JSON-RPC error) or {down: true} (no connection)
  };
  node.answer = (method, params) => {
    const f = node.fail[method];
    if (f && f.down) throw new TypeError("Load failed");
    if (f && f.rpc) return { error: { code: -32000, message: f.rpc } };
    const q = (n) => ({ result: "0x" + n.toString(16) });
    switch (method) {
      case "vez_chainId":
        return q(node.chainId);
      case "vez_maxPriorityFeePerGas":
        return q(node.tip);
      case "vez_getBlockByNumber":
        return { result: { number: "0x10", baseFeePerGas: "0x" + node.baseFee.toString(16) } };
      case "vez_getTransactionCount":
        return q(node.nonce);
      case "vez_estimateGas":
        return q(node.gas);
      case "vez_sendRawTransaction":
        node.sent.push(params[0]);
        return { result: "0x" + "0".repeat(64) };
      case "vez_getBalance":
        return q(100n * 10n ** 18n);
      case "vez_blockNumber":
        return q(16n);
      case "vez_call": {
        const c = node.contracts[String(params[0].to).toLowerCase()];
        if (!c || c === "silent") return { result: "0x" };
        const [kind, ...args] = JSON.parse(fromHex(params[0].data));
        let m = c[kind];
        if (kind === "balanceOf" && !("balanceOf" in c)) m = c.balances[args[0].toLowerCase()] ?? 0;
        try {
          if (typeof m === "function") m = m(...args, params[0]);
        } catch (e) {
          if (e && e.rpc) return { error: { code: 3, message: e.rpc } };
          throw e;
        }
        if (m === undefined) return { error: { code: 3, message: "execution reverted" } };
        return { result: toHex(JSON.stringify({ v: typeof m === "bigint" ? m.toString() : m })) };
      }
    }
    return { error: { code: -32601, message: "no method " + method } };
  };
  return node;
}

const json = (body) => new Response(JSON.stringify(body));

// A page on `chainId` with the wallet OWN open, the configuration accepted, and a balance read.
export function tokenPage({ chainId = "79791", explorer = "", node = fakeNode() } = {}) {
  const core = tokenCore();
  const page = loadPage({ core });
  page.node = node;
  // Failures in the page's own realm, as the web view's fetch gives them.
  page.win.fetch = (url, init) =>
    answer(url, init).catch((e) => {
      throw e instanceof TypeError ? new page.win.TypeError(e.message) : e;
    });
  const answer = async (url, init) => {
    const u = String(url);
    if (u.endsWith("rpc")) {
      const { method, params } = JSON.parse(init.body);
      node.calls.push({ method, params });
      return json(node.answer(method, params));
    }
    if (u.includes("api/history")) return json({ txs: [], synced: true });
    if (u.endsWith("api/config")) return json({ chainId: Number(chainId), explorer });
    throw new TypeError("Load failed");
  };
  core.open = OWN;
  page.eval(`state.address = ${JSON.stringify(OWN)};
    state.chainId = ${JSON.stringify(chainId)};
    state.cfg = { chainId: ${JSON.stringify(chainId)}, explorer: ${JSON.stringify(explorer)}, faucet: "", label: "Testnet" };
    state.balance = 10n ** 18n;`);
  page.eval('wireTokens(); $("btnMax").addEventListener("click", setMax); $("btnReview").addEventListener("click", review);');
  page.setList = (list) => page.win.localStorage.setItem("dvrl.tokens." + chainId, JSON.stringify(list));
  page.stored = () => JSON.parse(page.win.localStorage.getItem("dvrl.tokens." + chainId));
  page.rowsText = () => [...page.$("tokens").children].map((li) => li.textContent);
  page.dialog = () => ({
    open: page.visible("modal"),
    title: page.$("mTitle").textContent,
    rows: [...page.$("mBody").children].map((n) =>
      n.classList.contains("kv") ? [n.children[0].textContent, n.children[1].textContent] : n.textContent,
    ),
    err: page.$("mErr").textContent,
    ok: page.$("mOk").textContent,
  });
  return page;
}

export const tok = (address = SEC, over = {}) => ({ address, symbol: "SEC", name: "Second Token", decimals: 6, ...over });
