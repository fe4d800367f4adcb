// The local test network: a wallet server and its node on loopback, for local runs and tests.
// It answers api/config, api/history and the JSON-RPC methods the page uses, keeps a mempool
// that is mined into blocks on an interval, runs the token contracts (64-byte ABI words) the
// page reads, and checks every raw transaction it receives (decoding and ML-DSA-87 signature)
// with the native dvrl-txcheck tool.
//
//   node tools/testnet/server.mjs [--port 47979] [--txcheck PATH] [--chain 79791]
//     [--block-ms 3000] [--fund-new 100] [--min-version V] [--history-lag N] [--fund Q…=DVRL]
//     [--rate-limit 10] [--cacheable ROUTE] [--moved ROUTE=URL] [--hang ROUTE|METHOD]
//     [--endless ROUTE] [--oversized ROUTE=BYTES] [--delay-ms MS] [--silent] [--late METHOD=MS]
//     [--block-number N] [--node-error METHOD=MESSAGE] [--config-status STATUS]
//     [--oversize-… N] (oversized answers, see "oversized answers" below)
//   --delay-ms MS holds every answer back MS milliseconds (a slow server); --silent answers
//   nothing at all, not even a preflight (an outage that takes connections and never answers).
//   --block-number N: vez_blockNumber answers N (any height, up to 2^256 - 1) whatever the chain's;
//   --node-error: calls of METHOD fail with that JSON-RPC error message; --config-status: api/config
//   answers STATUS with a JSON body that names no chain (a rate limit, a gateway).
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import { spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';

export const PLANCK = 10n ** 18n;
// The page runs on the shell's own scheme; only that origin may read answers cross-origin.
export const PAGE_ORIGIN = 'dvrl://localhost';
// Default-token units credited the first time an address is funded.
export const TOKEN_GRANT = 1000n * PLANCK;

const TRANSFER_GAS = 21000n;
const BLOCK_GAS_LIMIT = 30_000_000n;
const MAX_BODY = 1 << 20;
const UINT256_MAX = (1n << 256n) - 1n;

const hexq = (n) => '0x' + BigInt(n).toString(16);
const minB = (a, b) => (a < b ? a : b);

class RpcError extends Error {
  constructor(code, message, data) {
    super(message);
    this.rpc = data === undefined ? { code, message } : { code, message, data };
  }
}
const reverted = () => new RpcError(3, 'execution reverted', '0x');

// --- addresses ----------------------------------------------------------------------------------

// "Q" and 128 hex digits (any case) -> the 128 digits in lower case; null for anything else.
function addrKey(a) {
  const m = typeof a === 'string' ? /^Q([0-9a-fA-F]{128})$/.exec(a.trim()) : null;
  return m ? m[1].toLowerCase() : null;
}

function needAddr(a, what = 'address') {
  const k = addrKey(a);
  if (!k) throw new RpcError(-32602, `invalid ${what}`);
  return k;
}

// The checksummed text the core writes: a letter is upper case when its 4-bit group of
// SHAKE256(lower-case digits) is 8 or more.
export function checksumAddress(key) {
  const d = createHash('shake256', { outputLength: 64 }).update(key, 'ascii').digest();
  let out = 'Q';
  for (let j = 0; j < 128; j++) {
    const c = key[j];
    const g = j % 2 === 0 ? d[j >> 1] >> 4 : d[j >> 1] & 15;
    out += c >= 'a' && c <= 'f' && g >= 8 ? c.toUpperCase() : c;
  }
  return out;
}

// A quantity as the page sends it: "0x" hex, decimal digits, or a JSON number.
function qty(v, what = 'quantity') {
  if (typeof v === 'number' && Number.isSafeInteger(v) && v >= 0) return BigInt(v);
  if (typeof v === 'string' && /^(0x[0-9a-fA-F]{1,128}|[0-9]{1,150})$/.test(v)) return BigInt(v);
  throw new RpcError(-32602, `invalid ${what}`);
}

function hexData(v) {
  if (v === undefined || v === null) return '';
  if (typeof v !== 'string' || !/^0x([0-9a-fA-F]{2})*$/.test(v)) throw new RpcError(-32602, 'invalid data');
  return v.slice(2).toLowerCase();
}

// 4 gas per zero byte of call data, 16 per other byte, on top of the 21000 of any transaction.
function intrinsicGas(data) {
  let g = TRANSFER_GAS;
  for (let i = 0; i < data.length; i += 2) g += data.startsWith('00', i) ? 4n : 16n;
  return g;
}

// --- token contracts ----------------------------------------------------------------------------

const tokenKey = (tag) =>
  createHash('shake256', { outputLength: 64 }).update('dvrl-testnet-token/' + tag).digest('hex');

const CONTRACTS = [
  {
    tag: 'default',
    key: addrKey('Q4CB9CB2332Ac86881eaB6d38F61ce8CCc545873DB56646295b43B8D35265fdDb141AEBC2896B0713F843CA5995B547aF62de35dfB9E750e963AeD991F3e5220a'),
    name: 'DvrlTestToken', symbol: 'DVTT', decimals: 18,
  },
  { tag: 'second', name: 'Second Token', symbol: 'SEC', decimals: 6 },
  // A bidi override, a bell, a zero-width space and a private-use character in a harmless name.
  { tag: 'ctrlName', name: 'Safe\u202eNIOC\u0007Co\u200bin\ue000', symbol: 'CTRL', decimals: 18 },
  { tag: 'longName', name: 'A Token Whose Name Runs On Far Past Thirty-Two Units', symbol: 'LONG', decimals: 18 },
  { tag: 'dvrlSymbol', name: 'Native Lookalike', symbol: 'dvrl', decimals: 18 },
  { tag: 'decimals37', name: 'Too Precise', symbol: 'D37', decimals: 37 },
  { tag: 'words32', name: 'Other Chain Token', symbol: 'W32', decimals: 18, wordBytes: 32 },
  { tag: 'revertBalance', name: 'Broken Balance', symbol: 'BRK', decimals: 18, reverts: ['balanceOf'] },
  { tag: 'silent', silent: true },
].map((c) => ({ ...c, key: c.key || tokenKey(c.tag) }));

export const TOKENS = Object.freeze(Object.fromEntries(CONTRACTS.map((c) => [c.tag, checksumAddress(c.key)])));

const SEL = {
  name: '06fdde03', symbol: '95d89b41', decimals: '313ce567', balanceOf: '70a08231', transfer: 'a9059cbb',
};
const SEL_NAME = Object.fromEntries(Object.entries(SEL).map(([k, v]) => [v, k]));
// Rough execution costs: a cold storage read, a write to a set slot, a write to an empty one.
const GAS = { call: 2600n, sload: 2100n, sstore: 2900n, sstoreNew: 22100n, revert: 1500n };

// Encoders for the contract's answers, in its own word size (64 bytes here, 32 on other chains).
function encoder(wordBytes) {
  const W = wordBytes * 2;
  const word = (n) => BigInt(n).toString(16).padStart(W, '0');
  const str = (s) => {
    const hex = Buffer.from(s, 'utf8').toString('hex');
    return word(wordBytes) + word(hex.length / 2) + hex.padEnd(Math.ceil(hex.length / W) * W, '0');
  };
  return { word, str };
}

// Runs one call against a contract without touching its storage: { ret, gas, writes } where
// writes are the balance changes to apply if the call is mined; throws execution reverted.
function runContract(c, { from, data, value }) {
  if (c.silent) return { ret: '0x', gas: GAS.call, writes: [] };
  if (value > 0n) throw reverted(); // nothing here is payable
  const sel = SEL_NAME[data.slice(0, 8)];
  if (!sel || (c.reverts || []).includes(sel)) throw reverted();
  const args = data.slice(8);
  const enc = encoder(c.wordBytes || 64);
  const bal = (k) => c.storage.get(k) || 0n;
  switch (sel) {
    case 'name': return { ret: '0x' + enc.str(c.name), gas: GAS.call + GAS.sload, writes: [] };
    case 'symbol': return { ret: '0x' + enc.str(c.symbol), gas: GAS.call + GAS.sload, writes: [] };
    case 'decimals': return { ret: '0x' + enc.word(c.decimals), gas: GAS.call, writes: [] };
    case 'balanceOf': {
      if (args.length < 128) throw reverted();
      return { ret: '0x' + enc.word(bal(args.slice(0, 128))), gas: GAS.call + GAS.sload, writes: [] };
    }
    case 'transfer': {
      if (args.length < 256 || !from) throw reverted();
      const to = args.slice(0, 128);
      const amount = BigInt('0x' + args.slice(128, 256));
      if (amount > UINT256_MAX || amount > bal(from)) throw reverted();
      const writes = to === from ? [] : [[from, bal(from) - amount], [to, bal(to) + amount]];
      const gas = GAS.call + 2n * GAS.sload + GAS.sstore + (bal(to) === 0n && amount > 0n ? GAS.sstoreNew : GAS.sstore);
      return { ret: '0x' + enc.word(1), gas, writes };
    }
  }
  throw reverted();
}

// --- the chain ----------------------------------------------------------------------------------

function txcheckPath(given) {
  if (given) return given;
  if (process.env.DVRL_TXCHECK) return process.env.DVRL_TXCHECK;
  const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
  return path.join(root, 'build/native/tools/testnet/dvrl-txcheck');
}

// Decodes and verifies one raw transaction with the native checker.
function runTxcheck(tool, raw) {
  return new Promise((resolve, reject) => {
    if (!fs.existsSync(tool)) return reject(new RpcError(-32000, 'transaction checker not available'));
    const p = spawn(tool, [], { stdio: ['pipe', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    const timer = setTimeout(() => p.kill('SIGKILL'), 20000);
    p.stdout.on('data', (d) => (out += d));
    p.stderr.on('data', (d) => (err += d));
    p.on('error', (e) => reject(new RpcError(-32000, 'transaction checker failed: ' + e.message)));
    p.on('close', () => {
      clearTimeout(timer);
      try {
        resolve(JSON.parse(out));
      } catch {
        reject(new RpcError(-32000, 'transaction checker failed: ' + err.trim()));
      }
    });
    p.stdin.on('error', () => {}); // a checker that dies early is reported on close
    p.stdin.end(raw);
  });
}

export function createNetwork(opts = {}) {
  const net = {
    chainId: 79791n,
    nodeChainId: null,
    minVersion: '',
    baseFee: 1_000_000_000n,
    tip: 1_000_000_000n,
    gasOverride: null,
    historyLag: 0,
    delayMs: 0,
    slowCalls: new Map(),
    refuseNext: null,
    nodeDown: false,
    blockNumber: null,
    nodeErrors: new Map(Object.entries(opts.nodeErrors || {})),
    configStatus: 0,
    configMembers: {},
    historyMembers: {},
    rateLimit: opts.rateLimit ?? RATE_LIMIT,
    hostile: hostileAnswers(),
    fundNew: 0n,
    txcheck: txcheckPath(opts.txcheck),
    log: opts.log ? (...a) => console.log('testnet:', ...a) : () => {},
  };
  let tokensOn = opts.tokens !== false;
  let accounts, seen, granted, contracts, blocks, receipts;

  // A new chain: nothing carries over from the previous one.
  net.reset = (chainId = net.chainId) => {
    net.chainId = BigInt(chainId);
    net.nodeChainId = null;
    accounts = new Map();
    seen = new Set();
    granted = new Set();
    receipts = new Map();
    contracts = new Map(
      tokensOn ? CONTRACTS.map((c) => [c.key, { ...c, storage: new Map() }]) : [],
    );
    const now = Math.floor(Date.now() / 1000);
    blocks = [{ number: 0, time: now, baseFee: net.baseFee, txs: [], gasUsed: 0n }];
    net.block = 0;
    net.pool = [];
    net.txs = [];
    net.received = [];
  };
  net.configure = (o = {}) => {
    if (o.tokens !== undefined) tokensOn = o.tokens !== false;
    const fresh = o.chainId !== undefined && BigInt(o.chainId) !== net.chainId;
    if (o.minVersion !== undefined) net.minVersion = String(o.minVersion);
    if (o.fundNew !== undefined) net.fundNew = BigInt(o.fundNew);
    if (o.historyLag !== undefined) net.historyLag = Number(o.historyLag);
    if (o.baseFee !== undefined) net.baseFee = BigInt(o.baseFee);
    if (o.tip !== undefined) net.tip = BigInt(o.tip);
    if (o.txcheck) net.txcheck = o.txcheck;
    if (fresh || !accounts) net.reset(o.chainId ?? net.chainId);
  };

  const acct = (k) => {
    let a = accounts.get(k);
    if (!a) accounts.set(k, (a = { balance: 0n, nonce: 0n }));
    return a;
  };
  const nodeChain = () => (net.nodeChainId == null ? net.chainId : BigInt(net.nodeChainId));
  const contractAt = (k) => contracts.get(k);
  const needContract = (a) => {
    const c = contractAt(needAddr(a, 'contract'));
    if (!c) throw new Error('no token contract at ' + a);
    return c;
  };
  const price = (tx, baseFee) => minB(tx.feeCap, baseFee + tx.tip);
  const pooledFrom = (k) => net.pool.filter((t) => t.fromKey === k);

  net.fund = (address, planck) => {
    const k = addrKey(address);
    if (!k) throw new Error('not an address: ' + address);
    const a = acct(k);
    a.balance += BigInt(planck);
    const dt = contracts.get(CONTRACTS[0].key);
    if (dt && !granted.has(k)) dt.storage.set(k, (dt.storage.get(k) || 0n) + TOKEN_GRANT);
    granted.add(k);
    return a.balance;
  };
  net.balanceOf = (address) => accounts.get(needAddr(address))?.balance || 0n;
  net.nonceOf = (address) => accounts.get(needAddr(address))?.nonce || 0n;
  net.tokenBalanceOf = (contract, address) => needContract(contract).storage.get(needAddr(address)) || 0n;
  net.fundToken = (contract, address, units) => {
    const c = needContract(contract);
    const k = needAddr(address);
    c.storage.set(k, (c.storage.get(k) || 0n) + BigInt(units));
    return c.storage.get(k);
  };
  // One more plain token contract on this chain (until the next reset); returns its address.
  net.addToken = (tag, { name = 'Token ' + tag, symbol = 'T' + tag, decimals = 18 } = {}) => {
    const key = tokenKey(tag);
    contracts.set(key, { tag, key, name, symbol, decimals, storage: new Map() });
    return checksumAddress(key);
  };
  net.feeCharged = (hash) => receipts.get(String(hash).toLowerCase())?.fee ?? null;
  net.receipt = (hash) => receipts.get(String(hash).toLowerCase()) || null;

  // What a transaction does when mined or simulated: gas it uses and whether it succeeds.
  function execute({ fromKey, toKey, value, data, gas }) {
    const base = intrinsicGas(data);
    const c = contractAt(toKey);
    if (!c) return { ok: true, gasUsed: base, writes: [], ret: '0x', c: null };
    try {
      const r = runContract(c, { from: fromKey, data, value });
      if (gas !== undefined && base + r.gas > gas) return { ok: false, gasUsed: gas, writes: [], c };
      return { ok: true, gasUsed: base + r.gas, writes: r.writes, ret: r.ret, c };
    } catch (e) {
      if (!e.rpc) throw e;
      return { ok: false, gasUsed: minB(gas ?? BLOCK_GAS_LIMIT, base + GAS.call + GAS.revert), writes: [], c, err: e };
    }
  }

  // Mines every pooled transaction that can pay the current base fee into one new block.
  net.mine = () => {
    const baseFee = net.baseFee;
    const prev = blocks[blocks.length - 1];
    const number = prev.number + 1;
    const time = Math.max(prev.time, Math.floor(Date.now() / 1000));
    const block = { number, time, baseFee, txs: [], gasUsed: 0n };
    const waiting = [];
    const held = new Set(); // a sender whose earlier nonce waits holds its later ones back
    for (const tx of net.pool) {
      const a = acct(tx.fromKey);
      const p = price(tx, baseFee);
      if (held.has(tx.fromKey) || tx.feeCap < baseFee || a.balance < tx.value + tx.gas * p ||
          block.gasUsed + tx.gas > BLOCK_GAS_LIMIT) {
        held.add(tx.fromKey);
        waiting.push(tx);
        continue;
      }
      const r = execute(tx);
      const fee = r.gasUsed * p;
      a.balance -= fee;
      a.nonce += 1n;
      if (r.ok) {
        a.balance -= tx.value;
        acct(tx.toKey).balance += tx.value;
        for (const [k, v] of r.writes) r.c.storage.set(k, v);
      }
      block.gasUsed += r.gasUsed;
      block.txs.push(tx.hash);
      const status = r.ok ? 'success' : 'failed';
      receipts.set(tx.hash, { hash: tx.hash, block: number, status, gasUsed: r.gasUsed, price: p, fee });
      net.txs.unshift({ hash: tx.hash, from: tx.from, to: tx.to, value: hexq(tx.value), block: number, time, status });
    }
    net.pool = waiting;
    blocks.push(block);
    net.block = number;
    if (block.txs.length) net.log(`block ${number}: ${block.txs.length} transaction(s)`);
    return number;
  };

  // Admission to the pool, as a node checks it; submissions are taken one at a time in the
  // order they arrive, so a sender's consecutive nonces never overtake each other.
  let queue = Promise.resolve();
  function submit(raw) {
    const run = queue.then(() => admit(raw));
    queue = run.catch(() => {});
    return run;
  }
  async function admit(raw) {
    if (net.refuseNext != null) {
      const m = String(net.refuseNext);
      net.refuseNext = null;
      throw new RpcError(-32000, m);
    }
    if (typeof raw !== 'string' || !/^0x([0-9a-fA-F]{2})+$/.test(raw)) throw new RpcError(-32602, 'invalid raw transaction');
    if (raw.length > 2 + 2 * 128 * 1024) throw new RpcError(-32000, 'oversized data');
    const d = await runTxcheck(net.txcheck, raw);
    if (!d.valid) throw new RpcError(-32000, 'invalid transaction: ' + d.error);
    const tx = {
      hash: d.hash.toLowerCase(), from: d.from, to: d.to, fromKey: addrKey(d.from), toKey: addrKey(d.to),
      chainId: BigInt(d.chainId), nonce: BigInt(d.nonce), tip: BigInt(d.tip), feeCap: BigInt(d.feeCap),
      gas: BigInt(d.gas), value: BigInt(d.value), data: d.data.slice(2), verified: true,
    };
    if (tx.chainId !== nodeChain()) throw new RpcError(-32000, `invalid chain id: have ${tx.chainId}, want ${nodeChain()}`);
    if (receipts.has(tx.hash) || net.pool.some((t) => t.hash === tx.hash)) throw new RpcError(-32000, 'already known');
    if (tx.gas > BLOCK_GAS_LIMIT) throw new RpcError(-32000, 'exceeds block gas limit');
    if (tx.tip > tx.feeCap) throw new RpcError(-32000, 'max priority fee per gas higher than max fee per gas');
    if (tx.gas < intrinsicGas(tx.data)) throw new RpcError(-32000, 'intrinsic gas too low');
    if (tx.feeCap < net.baseFee) {
      throw new RpcError(-32000, `max fee per gas less than block base fee: maxFeePerGas ${tx.feeCap}, baseFee ${net.baseFee}`);
    }
    const a = acct(tx.fromKey);
    const queued = pooledFrom(tx.fromKey);
    const pendingNonce = a.nonce + BigInt(queued.length);
    if (tx.nonce < a.nonce) throw new RpcError(-32000, `nonce too low: next nonce ${a.nonce}, tx nonce ${tx.nonce}`);
    if (tx.nonce > pendingNonce) throw new RpcError(-32000, `nonce too high: next nonce ${pendingNonce}, tx nonce ${tx.nonce}`);
    // Same nonce as a pooled one: a replacement, which must raise both fees by a tenth.
    const old = queued.find((t) => t.nonce === tx.nonce);
    if (old && (tx.feeCap * 10n < old.feeCap * 11n || tx.tip * 10n < old.tip * 11n)) {
      throw new RpcError(-32000, 'replacement transaction underpriced');
    }
    const reserved = queued.filter((t) => t !== old).reduce((s, t) => s + t.value + t.gas * price(t, net.baseFee), 0n);
    const cost = tx.value + tx.gas * price(tx, net.baseFee);
    if (a.balance - reserved < cost) {
      throw new RpcError(-32000, `insufficient funds for gas * price + value: balance ${a.balance - reserved}, tx cost ${cost}`);
    }
    if (old) net.pool[net.pool.indexOf(old)] = tx;
    else net.pool.push(tx);
    net.received.push(tx);
    net.log(`accepted ${tx.hash} nonce ${tx.nonce} from ${tx.from.slice(0, 10)}…`);
    return tx.hash;
  }

  function blockObject(b) {
    const hash = '0x' + createHash('sha256').update(`${net.chainId}/${b.number}/${b.time}`).digest('hex');
    return {
      number: hexq(b.number), hash, timestamp: hexq(b.time), baseFeePerGas: hexq(b.baseFee),
      gasLimit: hexq(BLOCK_GAS_LIMIT), gasUsed: hexq(b.gasUsed), transactions: [...b.txs],
    };
  }

  function callArgs(call) {
    if (!call || typeof call !== 'object') throw new RpcError(-32602, 'invalid call object');
    if (call.to === undefined || call.to === null) throw new RpcError(-32000, 'contract creation is not supported');
    return {
      fromKey: call.from === undefined ? null : needAddr(call.from, 'sender'),
      toKey: needAddr(call.to, 'recipient'),
      value: call.value === undefined ? 0n : qty(call.value, 'value'),
      data: hexData(call.data ?? call.input),
      gas: call.gas === undefined ? undefined : qty(call.gas, 'gas'),
    };
  }

  function rpc(method, params) {
    if (params === undefined) params = [];
    if (!Array.isArray(params)) throw new RpcError(-32602, 'params must be an array');
    switch (method) {
      case 'vez_chainId': return hexq(nodeChain());
      case 'vez_blockNumber': return hexq(net.blockNumber ?? net.block);
      case 'vez_maxPriorityFeePerGas': return hexq(net.tip);
      case 'vez_gasPrice': return hexq(net.baseFee + net.tip);
      case 'vez_getBalance': {
        const k = needAddr(params[0]);
        if (!seen.has(k)) {
          seen.add(k);
          if (net.fundNew > 0n) net.fund('Q' + k, net.fundNew);
        }
        const bal = accounts.get(k)?.balance || 0n;
        if (params[1] !== 'pending') return hexq(bal);
        return hexq(pooledFrom(k).reduce((s, t) => s - t.value - t.gas * price(t, net.baseFee), bal));
      }
      case 'vez_getTransactionCount': {
        const k = needAddr(params[0]);
        const n = accounts.get(k)?.nonce || 0n;
        return hexq(params[1] === 'pending' ? n + BigInt(pooledFrom(k).length) : n);
      }
      case 'vez_getBlockByNumber': {
        const tag = params[0] ?? 'latest';
        if (tag === 'latest' || tag === 'pending' || tag === 'safe' || tag === 'finalized') {
          return blockObject(blocks[blocks.length - 1]);
        }
        if (tag === 'earliest') return blockObject(blocks[0]);
        const n = qty(tag, 'block number');
        return n < BigInt(blocks.length) ? blockObject(blocks[Number(n)]) : null;
      }
      case 'vez_estimateGas': {
        const c = callArgs(params[0]);
        if (net.gasOverride != null) return hexq(net.gasOverride);
        if (c.fromKey && c.value > (accounts.get(c.fromKey)?.balance || 0n)) {
          throw new RpcError(-32000, 'insufficient funds for transfer');
        }
        const r = execute({ ...c, gas: undefined });
        if (!r.ok) throw r.err || reverted();
        return hexq(r.gasUsed);
      }
      case 'vez_call': {
        const c = callArgs(params[0]);
        const k = contractAt(c.toKey);
        if (!k) return '0x'; // no code there: the call returns nothing
        return runContract(k, { from: c.fromKey, data: c.data, value: c.value }).ret;
      }
      case 'vez_sendRawTransaction': return submit(params[0]);
      case 'vez_getTransactionReceipt': {
        const r = receipts.get(String(params[0]).toLowerCase());
        if (!r) return null;
        return {
          transactionHash: r.hash, blockNumber: hexq(r.block), status: r.status === 'success' ? '0x1' : '0x0',
          gasUsed: hexq(r.gasUsed), effectiveGasPrice: hexq(r.price),
        };
      }
      default: throw new RpcError(-32601, `the method ${method} does not exist/is not available`);
    }
  }

  function history(address) {
    const k = addrKey(address);
    if (!k) return { status: 400, body: { error: 'invalid address' } };
    const lag = Math.max(0, Math.floor(Number(net.historyLag) || 0));
    const indexedTo = Math.max(0, net.block - lag);
    const txs = net.txs
      .filter((t) => t.block <= indexedTo && (addrKey(t.from) === k || addrKey(t.to) === k))
      .slice(0, 100);
    return { status: 200, body: { txs, synced: indexedTo >= net.block, indexedTo } };
  }

  net.configure({ ...opts, chainId: opts.chainId ?? 79791n });
  return { net, rpc, history };
}

// --- oversized answers ----------------------------------------------------------------------------

// Answers of the size a broken or hostile server may send, for the page's bounds. All off (0) by
// default; set net.oversize's members while the network runs, or start it with the --oversize-*
// flags (main below):
//   historyRows N    api/history lists N made-up incoming transactions in front of the real ones,
//                    blocks counting down from N, so a row's block tells its place in the answer
//   historyText N    api/history is not synced, its indexedTo is a text of N digits, and it lists
//                    one made-up transaction whose block is such a text
//   nodeMessage N    JSON-RPC calls of nodeMessageFor (vez_chainId) fail with a message of N
//                    characters without a break point
//   chainIdText N    api/config's chainId is a text of N characters: zeros, then the chain id
//   explorerText N   api/config's explorer and faucet are web addresses of N characters
//   hugeNumber N     quantity answers of hugeNumberFor (vez_getBalance) are "0x", N zeros and a
//                    digit that is not one
export const OVERSIZE_OFF = Object.freeze({
  historyRows: 0, historyText: 0, nodeMessage: 0, nodeMessageFor: 'vez_chainId', chainIdText: 0,
  explorerText: 0, hugeNumber: 0, hugeNumberFor: 'vez_getBalance',
});

// Long texts are made once per size: the page asks every few seconds.
const madeTexts = new Map();
function longText(kind, n, make) {
  const key = kind + '/' + n;
  if (!madeTexts.has(key)) {
    if (madeTexts.size > 8) madeTexts.clear();
    madeTexts.set(key, make(n));
  }
  return madeTexts.get(key);
}

// The made-up rows as JSON text, without the brackets: the ones of 50,000 rows are megabytes.
function madeRows(n, address) {
  return longText('rows:' + address, n, () => {
    const parts = new Array(n);
    const time = Math.floor(Date.now() / 1000);
    for (let i = 0; i < n; i++) {
      const hash = '0x' + createHash('sha256').update('hostile/' + i).digest('hex');
      const from = 'Q' + createHash('shake256', { outputLength: 64 }).update('oversize-from/' + (i % 97)).digest('hex');
      parts[i] = JSON.stringify({ hash, from, to: address, value: '0xde0b6b3a7640000', block: n - i, time: time - i, status: 'success' });
    }
    return parts.join(',');
  });
}

function oversizedConfig(h, cfg) {
  const out = { ...cfg };
  if (h.chainIdText > 0) {
    const id = String(cfg.chainId);
    out.chainId = longText('chain', h.chainIdText, (n) => '0'.repeat(Math.max(0, n - id.length)) + id);
  }
  if (h.explorerText > 0) {
    const long = longText('explorer', h.explorerText, (n) => 'https://explorer.example/' + 'e'.repeat(Math.max(0, n - 25)));
    out.explorer = long;
    out.faucet = long;
  }
  return out;
}

// The body of api/history (an object, or JSON text when it holds made-up rows).
function oversizedHistory(h, body, address) {
  if (!(h.historyRows > 0) && !(h.historyText > 0)) return body;
  const out = { ...body, txs: [...body.txs] };
  if (h.historyText > 0) {
    const digits = longText('digits', h.historyText, (n) => '9'.repeat(n));
    out.synced = false;
    out.indexedTo = digits;
    const hash = '0x' + createHash('sha256').update('oversize-text').digest('hex');
    out.txs.unshift({ hash, from: 'Q' + 'ab'.repeat(64), to: address, value: '0x1', block: digits, time: 1700000000 });
  }
  if (!(h.historyRows > 0)) return out;
  const { txs, ...other } = out;
  const rows = [madeRows(h.historyRows, address), ...txs.map((t) => JSON.stringify(t))].join(',');
  const tail = JSON.stringify(other).slice(1);
  return `{"txs":[${rows}]` + (tail === '}' ? tail : ',' + tail);
}

// A JSON-RPC answer that replaces the honest one, or null.
function oversizedRpc(h, msg) {
  const method = msg && typeof msg === 'object' ? msg.method : undefined;
  const id = msg && typeof msg === 'object' && 'id' in msg ? msg.id : null;
  if (h.nodeMessage > 0 && method === h.nodeMessageFor) {
    const message = longText('message', h.nodeMessage, (n) => 'node-failure-' + 'x'.repeat(Math.max(0, n - 13)));
    return { jsonrpc: '2.0', id, error: { code: -32000, message } };
  }
  if (h.hugeNumber > 0 && method === h.hugeNumberFor) {
    return { jsonrpc: '2.0', id, result: longText('number', h.hugeNumber, (n) => '0x' + '0'.repeat(n) + 'g') };
  }
  return null;
}

// --- the server's limit and hostile answers ------------------------------------------------------

// The wallet server's own limit: requests a second per client. A client is the page (its origin
// header) or else the sender's address, so a test's own calls from node do not count against the
// page.
export const RATE_LIMIT = 10;
const clientOf = (req) => (req.headers.origin ? 'origin ' + req.headers.origin : 'address ' + (req.socket.remoteAddress || ''));

// Answers a broken or hostile server gives, switched per route ("api/config", "api/history",
// "rpc"; `hang` also takes JSON-RPC method names): cacheable (held for a year by any HTTP cache),
// moved (route -> address: a cacheable 301 there), hang (never answered), endless (a body that
// never ends), oversized (route -> bytes: the honest answer padded with white space to that size).
export function hostileAnswers(o = {}) {
  return {
    cacheable: new Set(o.cacheable || []),
    moved: new Map(Object.entries(o.moved || {})),
    hang: new Set(o.hang || []),
    endless: new Set(o.endless || []),
    oversized: new Map(Object.entries(o.oversized || {})),
  };
}

const YEAR_S = 365 * 24 * 3600;
const routeOf = (url) => url.pathname.slice(1);

// Sends `text` (or, if endless, an unterminated JSON text for as long as the client reads).
function sendHostile(h, route, res, headers, status, text) {
  if (h.moved.has(route)) {
    res.writeHead(301, { ...headers, Location: h.moved.get(route), 'Cache-Control': `max-age=${YEAR_S}` });
    return res.end();
  }
  if (h.cacheable.has(route)) headers['Cache-Control'] = `public, max-age=${YEAR_S}, immutable`;
  if (h.endless.has(route)) {
    res.writeHead(status, headers);
    res.write('{"pad":"');
    // About 12 MB a second, for as long as the client reads.
    const chunk = '0'.repeat(1 << 16);
    const timer = setInterval(() => {
      if (res.destroyed) clearInterval(timer);
      else if (res.writableLength < 1 << 20) res.write(chunk);
    }, 5);
    res.on('close', () => clearInterval(timer));
    return undefined;
  }
  const size = Number(h.oversized.get(route)) || 0;
  res.writeHead(status, headers);
  if (size > text.length) {
    res.write(text);
    let left = size - text.length;
    const pad = ' '.repeat(1 << 16);
    const more = () => {
      while (!res.destroyed && left > 0) {
        const n = Math.min(left, pad.length);
        left -= n;
        if (!res.write(n === pad.length ? pad : pad.slice(0, n))) return res.once('drain', more);
      }
      if (!res.destroyed) res.end();
    };
    return more();
  }
  res.end(text);
}

// --- the HTTP server ----------------------------------------------------------------------------

const LOOPBACK = /^(127\.\d{1,3}\.\d{1,3}\.\d{1,3}|::1|localhost)$/;

// Starts the network; resolves with { net, port, url, stop(), restart(opts) }.
// Options (all optional): port (47979; 0 picks one), host (loopback only), chainId (79791n),
// txcheck (DVRL_TXCHECK, else build/native's dvrl-txcheck), minVersion, blockMs (0: blocks only
// from net.mine()), fundNew (planck credited when an address's balance is first asked; 0n),
// historyLag (0), baseFee, tip, tokens (true: deploy TOKENS), oversize (OVERSIZE_OFF), late (none),
// nodeErrors (none), log (false).
// stop() cuts every connection at once and pauses the blocks; restart(opts) listens on the same
// port again, brings a downed node back, and with another chainId starts a new chain.
// net, changeable while it runs: chainId, nodeChainId (null, or the node's own chain id),
// minVersion, baseFee, tip, gasOverride, historyLag, delayMs (hold every answer back), blockNumber
// (null, or the height vez_blockNumber answers), nodeErrors (JSON-RPC method -> the message its
// calls fail with), configStatus (0, or the status api/config answers with a body naming no
// chain), configMembers and historyMembers (members put into api/config's and api/history's
// answers; one set to undefined is left out), slowCalls
// (contract address -> ms: hold back the answers of vez_call to it), refuseNext (refuse the next
// submission with this message), late (JSON-RPC method -> ms, see lateFor), nodeDown (JSON-RPC
// answers HTTP 502), silent (answer nothing at all), givenUp (requests whose client cut them
// before the answer), answerHeldBack() (sends every answer held back by delayMs, slowCalls or late
// now),
// rateLimit (requests a second per client, RATE_LIMIT unless given, 0 = none), hostile (see
// hostileAnswers), oversize (see OVERSIZE_OFF), fundNew; fund, balanceOf, nonceOf,
// tokenBalanceOf, fundToken, addToken(tag, {name, symbol, decimals}) -> address, mine() -> block number, feeCharged(hash), receipt(hash); read:
// block, pool, txs (mined, newest first, as api/history lists them), received, requests, refused, held.
export async function startServer(opts = {}) {
  const host = opts.host || '127.0.0.1';
  if (!LOOPBACK.test(host)) throw new Error('the test network listens on loopback only, not ' + host);
  const { net, rpc, history } = createNetwork(opts);
  net.oversize = { ...OVERSIZE_OFF, ...opts.oversize };
  let port = opts.port ?? 47979;
  let blockMs = Number(opts.blockMs ?? 0);
  let timer = null;
  let server = null;
  const sockets = new Set();
  const pending = new Map(); // delayed answers (timer -> its send), cut off by stop()

  const cors = (req) =>
    req.headers.origin === PAGE_ORIGIN
      ? {
          'Access-Control-Allow-Origin': PAGE_ORIGIN,
          'Access-Control-Allow-Methods': 'GET, POST, OPTIONS',
          'Access-Control-Allow-Headers': 'Content-Type',
          'Access-Control-Max-Age': '600',
          Vary: 'Origin',
        }
      : { Vary: 'Origin' };
  const send = (req, res, status, body, type = 'application/json') => {
    if (res.destroyed) return;
    const headers = { ...cors(req), 'Content-Type': type, 'Cache-Control': 'no-store' };
    const text = typeof body === 'string' ? body : JSON.stringify(body);
    const url = new URL(req.url, 'http://localhost');
    sendHostile(net.hostile, routeOf(url), res, headers, status, text);
  };

  async function answerRpc(msg) {
    const odd = oversizedRpc(net.oversize, msg);
    if (odd) return odd;
    const id = msg && typeof msg === 'object' && 'id' in msg ? msg.id : null;
    if (!msg || typeof msg !== 'object' || msg.jsonrpc !== '2.0' || typeof msg.method !== 'string') {
      return { jsonrpc: '2.0', id, error: { code: -32600, message: 'invalid request' } };
    }
    if (net.nodeErrors.has(msg.method)) return { jsonrpc: '2.0', id, error: { code: -32000, message: String(net.nodeErrors.get(msg.method)) } };
    try {
      return { jsonrpc: '2.0', id, result: await rpc(msg.method, msg.params) };
    } catch (e) {
      if (!e.rpc) console.error('testnet:', e);
      return { jsonrpc: '2.0', id, error: e.rpc || { code: -32603, message: 'internal error' } };
    }
  }

  // Every request served, as {at: ms, what: the JSON-RPC method or the API path, id: the JSON-RPC
  // id}, for counting what the page asks; the oldest are dropped past 10000.
  net.requests = [];
  const note = (what, id) => {
    net.requests.push({ at: Date.now(), what, id });
    if (net.requests.length > 10000) net.requests.splice(0, net.requests.length - 10000);
  };
  // The wallet server's per-client budget of requests a second (net.rateLimit; 0 = none).
  const recent = new Map();
  net.refused = []; // requests answered 429, as {at: ms, client, what: the path}
  net.held = 0; // requests switched never to answer whose connection is still open
  function limited(req) {
    if (!(net.rateLimit > 0)) return false;
    const now = Date.now();
    const client = clientOf(req);
    const times = (recent.get(client) || []).filter((t) => now - t < 1000);
    recent.set(client, times);
    if (times.length >= net.rateLimit) {
      net.refused.push({ at: now, client, what: req.url });
      return true;
    }
    times.push(now);
    return false;
  }

  // Whether the request is one of the routes (or JSON-RPC methods) switched to never answer.
  function hangs(url, body) {
    const h = net.hostile.hang;
    if (!h.size) return false;
    if (h.has(routeOf(url))) return true;
    if (url.pathname !== '/rpc') return false;
    try {
      return [JSON.parse(body)].flat().some((m) => m && typeof m === 'object' && h.has(m.method));
    } catch {
      return false;
    }
  }

  // How long the answer to one JSON-RPC message is held back because it calls a slow contract.
  function slowFor(m) {
    if (!m || typeof m !== 'object' || m.method !== 'vez_call' || !Array.isArray(m.params)) return 0;
    const to = addrKey(m.params[0] && m.params[0].to);
    for (const [a, ms] of net.slowCalls) if (addrKey(a) === to) return Number(ms) || 0;
    return 0;
  }

  // net.late: JSON-RPC method -> ms. The call takes effect at once (a submission is in the pool,
  // as a node that took it but answered slowly); only its answer comes that much later. With
  // hang (hostileAnswers) the method is taken and never answered.
  net.late = new Map(Object.entries(opts.late || {}));
  const lateFor = (m) => (m && typeof m === 'object' ? Number(net.late.get(m.method)) || 0 : 0);

  // What a request gets: [status, body, content type, extra ms to hold the answer back].
  async function route(req, url, body) {
    const base = `http://${host}:${port}`;
    if (limited(req)) return [429, { error: 'too many requests' }];
    if (req.method === 'GET' && url.pathname.startsWith('/api/')) note(url.pathname.slice(1));
    if (req.method === 'GET' && url.pathname === '/api/config') {
      if (net.configStatus) return [net.configStatus, { error: 'configuration unavailable' }];
      const cfg = { chainId: Number(net.chainId), explorer: `${base}/explorer`, faucet: `${base}/faucet` };
      if (net.minVersion) cfg.minDesktopVersion = net.minVersion;
      return [200, oversizedConfig(net.oversize, { ...cfg, ...net.configMembers })];
    }
    if (req.method === 'GET' && url.pathname === '/api/history') {
      const h = history(url.searchParams.get('address') || '');
      const body = h.status === 200 ? { ...h.body, ...net.historyMembers } : h.body;
      return [h.status, h.status === 200 ? oversizedHistory(net.oversize, body, url.searchParams.get('address')) : body];
    }
    if (req.method === 'POST' && url.pathname === '/rpc') {
      if (net.nodeDown) return [502, { error: 'node unavailable' }];
      let msg;
      try {
        msg = JSON.parse(body);
      } catch {
        return [200, { jsonrpc: '2.0', id: null, error: { code: -32700, message: 'parse error' } }];
      }
      for (const m of [msg].flat()) note(m && typeof m === 'object' ? String(m.method) : '?', m?.id);
      const hold = Math.max(0, ...[msg].flat().map((m) => Math.max(slowFor(m), lateFor(m))));
      if (!Array.isArray(msg)) return [200, await answerRpc(msg), undefined, hold];
      if (!msg.length || msg.length > 100) {
        return [200, { jsonrpc: '2.0', id: null, error: { code: -32600, message: 'invalid batch' } }];
      }
      return [200, await Promise.all(msg.map(answerRpc)), undefined, hold];
    }
    if (req.method === 'GET' && (url.pathname === '/faucet' || url.pathname.startsWith('/explorer'))) {
      const what = url.pathname === '/faucet' ? 'Faucet' : 'Explorer ' + url.pathname.slice(9);
      const text = `<!doctype html><title>Local test network</title><p>${what.replace(/[^\w/ .-]/g, '')}</p>`;
      return [200, text, 'text/html; charset=utf-8'];
    }
    return [404, { error: 'not found' }];
  }

  // The request takes effect at once; only its answer is held back (delayMs, slowCalls, late), so a
  // connection cut meanwhile (stop) loses an answer, not the transaction a node already took.
  async function handle(req, res, url, body) {
    const [status, out, type, hold = 0] = await route(req, url, body);
    // Taken, never answered (stop() cuts the connection).
    if (hangs(url, body)) return holdOpen(res);
    noteGivenUp(req, res, url, body);
    const wait = Math.max(net.delayMs, hold);
    if (wait > 0) {
      await new Promise((r) => {
        const t = setTimeout(() => {
          pending.delete(t);
          r();
        }, wait);
        pending.set(t, r);
      });
    }
    send(req, res, status, out, type);
  }

  // Sends at once every answer still held back, as a slow server whose answers finally come.
  net.answerHeldBack = () => {
    for (const [t, r] of pending) {
      clearTimeout(t);
      r();
    }
    pending.clear();
  };

  // A slow or silent server: net.silent answers nothing at all (connections are taken and held,
  // counted in net.held, until the client or stop() cuts them); net.givenUp lists the requests,
  // as {at: ms, what}, whose client cut the connection before their answer was sent.
  net.silent = false;
  net.givenUp = [];
  // A request left unanswered: net.held counts those whose connection is still open.
  function holdOpen(res) {
    net.held++;
    res.on('close', () => net.held--);
  }
  function noteGivenUp(req, res, url, body) {
    let what = routeOf(url);
    try {
      if (url.pathname === '/rpc') what = String(JSON.parse(body).method);
    } catch {
      // the route is all there is
    }
    res.on('close', () => {
      if (!res.writableEnded) net.givenUp.push({ at: Date.now(), what });
    });
  }

  function onRequest(req, res) {
    const url = new URL(req.url, 'http://localhost');
    if (net.silent) return holdOpen(res);
    if (req.method === 'OPTIONS') {
      res.writeHead(204, cors(req));
      return res.end();
    }
    let body = '';
    let size = 0;
    req.setEncoding('utf8');
    req.on('data', (c) => {
      size += Buffer.byteLength(c);
      if (size > MAX_BODY) {
        send(req, res, 413, { error: 'request too large' });
        req.destroy();
      } else body += c;
    });
    req.on('end', () => {
      if (size > MAX_BODY) return;
      handle(req, res, url, body).catch((e) => {
        console.error('testnet:', e);
        send(req, res, 500, { error: 'internal error' });
      });
    });
  }

  const startTimer = () => {
    clearInterval(timer);
    timer = blockMs > 0 ? setInterval(() => net.mine(), blockMs) : null;
  };

  async function listen() {
    server = http.createServer(onRequest);
    server.on('connection', (s) => {
      sockets.add(s);
      s.on('close', () => sockets.delete(s));
    });
    await new Promise((resolve, reject) => {
      server.once('error', reject);
      server.listen(port, host, () => {
        server.off('error', reject);
        resolve();
      });
    });
    port = server.address().port;
    handle_.port = port;
    handle_.url = `http://${host === '::1' ? '[::1]' : host}:${port}/`;
    startTimer();
  }

  async function stop() {
    clearInterval(timer);
    timer = null;
    for (const t of pending.keys()) clearTimeout(t);
    pending.clear();
    if (!server) return;
    const s = server;
    server = null;
    const closed = new Promise((r) => s.close(() => r()));
    for (const sock of sockets) sock.destroy();
    sockets.clear();
    await closed;
    // Lets a client in this same process see its kept-alive sockets close before it reuses one.
    await new Promise((r) => setTimeout(r, 10));
  }

  async function restart(o = {}) {
    await stop();
    net.nodeDown = false; // the node comes back up with the server
    net.configure(o);
    if (o.blockMs !== undefined) blockMs = Number(o.blockMs);
    await listen();
    return handle_;
  }

  const handle_ = { net, port, url: '', stop, restart };
  await listen();
  return handle_;
}

// Decimal DVRL text -> planck.
function dvrlToPlanck(text) {
  const m = /^(\d+)(?:\.(\d{1,18}))?$/.exec(String(text).trim());
  if (!m) throw new Error('not an amount of DVRL: ' + text);
  return BigInt(m[1]) * PLANCK + BigInt((m[2] || '').padEnd(18, '0') || '0');
}

// --oversize-history-rows N, --oversize-history-text N, --oversize-node-message N[:METHOD],
// --oversize-chain-id-text N, --oversize-explorer-text N, --oversize-number N[:METHOD]
const OVERSIZE_FLAGS = {
  'oversize-history-rows': 'historyRows', 'oversize-history-text': 'historyText',
  'oversize-node-message': 'nodeMessage', 'oversize-chain-id-text': 'chainIdText',
  'oversize-explorer-text': 'explorerText', 'oversize-number': 'hugeNumber',
};
const oversizeFlags = Object.fromEntries(Object.keys(OVERSIZE_FLAGS).map((f) => [f, { type: 'string' }]));
function oversizeOptions(o) {
  const h = {};
  for (const [flag, member] of Object.entries(OVERSIZE_FLAGS)) {
    if (o[flag] === undefined) continue;
    const [n, method] = o[flag].split(':');
    const methodOf = { nodeMessage: 'nodeMessageFor', hugeNumber: 'hugeNumberFor' }[member];
    if (!/^\d+$/.test(n) || (method !== undefined && !methodOf)) throw new Error(`--${flag}: not a size: ${o[flag]}`);
    h[member] = Number(n);
    if (method) h[methodOf] = method;
  }
  return h;
}

async function main() {
  const { values: o } = parseArgs({
    options: {
      port: { type: 'string', default: '47979' },
      host: { type: 'string', default: '127.0.0.1' },
      chain: { type: 'string', default: '79791' },
      txcheck: { type: 'string', default: '' },
      'block-ms': { type: 'string', default: '3000' },
      'fund-new': { type: 'string', default: '100' },
      'min-version': { type: 'string', default: '' },
      'history-lag': { type: 'string', default: '0' },
      fund: { type: 'string', multiple: true, default: [] }, // ADDRESS=DVRL
      ...oversizeFlags,
      // The server's limit, and hostile answers (ROUTE: api/config, api/history or rpc).
      'rate-limit': { type: 'string', default: String(RATE_LIMIT) }, // requests a second, 0 = none
      cacheable: { type: 'string', multiple: true, default: [] }, // ROUTE
      moved: { type: 'string', multiple: true, default: [] }, // ROUTE=ADDRESS
      hang: { type: 'string', multiple: true, default: [] }, // ROUTE or JSON-RPC method
      endless: { type: 'string', multiple: true, default: [] }, // ROUTE
      oversized: { type: 'string', multiple: true, default: [] }, // ROUTE=BYTES
      'delay-ms': { type: 'string', default: '0' }, // hold every answer back
      silent: { type: 'boolean', default: false }, // answer nothing at all
      late: { type: 'string', multiple: true, default: [] }, // METHOD=MS: taken at once, answered MS later
      'block-number': { type: 'string', default: '' }, // the height vez_blockNumber answers
      'node-error': { type: 'string', multiple: true, default: [] }, // METHOD=MESSAGE
      'config-status': { type: 'string', default: '0' }, // api/config's status, with no chain named
    },
  });
  const pairs = (list) => Object.fromEntries(list.map((p) => [p.slice(0, p.indexOf('=')), p.slice(p.indexOf('=') + 1)]));
  const hostile = hostileAnswers({
    cacheable: o.cacheable, moved: pairs(o.moved), hang: o.hang, endless: o.endless, oversized: pairs(o.oversized),
  });
  const tn = await startServer({
    port: Number(o.port), host: o.host, chainId: BigInt(o.chain), txcheck: o.txcheck || undefined,
    blockMs: Number(o['block-ms']), fundNew: dvrlToPlanck(o['fund-new']), minVersion: o['min-version'],
    historyLag: Number(o['history-lag']), oversize: oversizeOptions(o), log: true, rateLimit: Number(o['rate-limit']),
    late: pairs(o.late), nodeErrors: pairs(o['node-error']),
  });
  tn.net.hostile = hostile;
  tn.net.delayMs = Number(o['delay-ms']);
  tn.net.silent = o.silent;
  if (o['block-number']) tn.net.blockNumber = BigInt(o['block-number']);
  tn.net.configStatus = Number(o['config-status']);
  for (const f of o.fund) {
    const [a, v] = f.split('=');
    tn.net.fund(a, v ? dvrlToPlanck(v) : 100n * PLANCK);
  }
  console.log(`testnet: chain ${tn.net.chainId} on ${tn.url} (a block every ${o['block-ms']} ms)`);
  const quit = () => tn.stop().then(() => process.exit(0));
  process.on('SIGINT', quit);
  process.on('SIGTERM', quit);
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) await main();
