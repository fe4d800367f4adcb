// The local test network: a wallet server and its node on loopback, for local runs and tests.
// It answers api/config, api/history and the JSON-RPC methods the page uses, and checks every
// raw transaction it receives (decoding and signature) with the native txcheck tool.
//
//   node tools/testnet/server.mjs [--port 47979] [--txcheck PATH] [--chain 79791]
import http from 'node:http';
import { execFileSync } from 'node:child_process';
import { parseArgs } from 'node:util';

const { values: opt } = parseArgs({
  options: {
    port: { type: 'string', default: '47979' },
    host: { type: 'string', default: '127.0.0.1' },
    chain: { type: 'string', default: '79791' },
    txcheck: { type: 'string', default: '' },
    'min-version': { type: 'string', default: '' },
    fund: { type: 'string', multiple: true, default: [] }, // ADDRESS=PLANCK
  },
});

const PLANCK = 10n ** 18n;
const hexq = (n) => '0x' + BigInt(n).toString(16);
const norm = (a) => String(a || '').replace(/^0x/i, '').replace(/^q/i, '').toLowerCase();

export function createNetwork({ chainId = 79791n, txcheck = '', minVersion = '' } = {}) {
  const net = {
    chainId: BigInt(chainId),
    block: 1n,
    baseFee: 1_000_000_000n,
    tip: 1_000_000_000n,
    balances: new Map(), // normalised address -> planck
    nonces: new Map(),
    txs: [], // {hash, from, to, value, block, time, data}
    received: [], // every raw transaction accepted, decoded
    minVersion,
    // A token contract at a fixed address, so token reads have something real to answer.
    token: {
      address: 'a'.repeat(128),
      name: 'Test Token',
      symbol: 'TST',
      decimals: 18,
      balances: new Map(),
    },
  };

  net.fund = (addr, planck) => net.balances.set(norm(addr), (net.balances.get(norm(addr)) || 0n) + BigInt(planck));

  function check(raw) {
    if (!txcheck) throw rpcError(-32000, 'txcheck tool not configured');
    if (!/^0x[0-9a-fA-F]+$/.test(raw) || raw.length > 2 * 128 * 1024) throw rpcError(-32602, 'invalid raw transaction');
    let out;
    try {
      out = execFileSync(txcheck, [], { input: raw, encoding: 'utf8', timeout: 10000 });
    } catch (e) {
      throw rpcError(-32000, 'txcheck failed: ' + String(e.stderr || e.message).trim());
    }
    const tx = JSON.parse(out);
    if (!tx.valid) throw rpcError(-32000, 'invalid transaction: ' + tx.error);
    return tx;
  }

  function send(raw) {
    const tx = check(raw);
    if (BigInt(tx.chainId) !== net.chainId) throw rpcError(-32000, 'wrong chain id');
    const from = norm(tx.from);
    const nonce = net.nonces.get(from) || 0n;
    if (BigInt(tx.nonce) !== nonce) throw rpcError(-32000, `nonce too ${BigInt(tx.nonce) < nonce ? 'low' : 'high'}`);
    const value = BigInt(tx.value);
    const fee = BigInt(tx.gas) * (net.baseFee + BigInt(tx.tip) < BigInt(tx.feeCap) ? net.baseFee + BigInt(tx.tip) : BigInt(tx.feeCap));
    const bal = net.balances.get(from) || 0n;
    if (bal < value + fee) throw rpcError(-32000, 'insufficient funds for gas * price + value');
    net.balances.set(from, bal - value - fee);
    const to = norm(tx.to);
    if (to === net.token.address && tx.data && tx.data.length > 2) {
      tokenTransfer(from, tx.data);
    } else {
      net.balances.set(to, (net.balances.get(to) || 0n) + value);
    }
    net.nonces.set(from, nonce + 1n);
    net.block += 1n;
    net.txs.unshift({ hash: tx.hash, from: tx.from, to: tx.to, value: hexq(value), block: Number(net.block), time: Math.floor(Date.now() / 1000) });
    net.received.push(tx);
    return tx.hash;
  }

  // --- the token contract, with 64-byte words ---------------------------------------------------
  const W = 128; // hex digits per word
  const word = (n) => BigInt(n).toString(16).padStart(W, '0');
  const strWords = (s) => {
    const hex = Buffer.from(s, 'utf8').toString('hex');
    const padded = hex.padEnd(Math.ceil(hex.length / W) * W || 0, '0');
    return word(64) + word(hex.length / 2) + padded;
  };
  const SEL = { balanceOf: '70a08231', decimals: '313ce567', symbol: '95d89b41', name: '06fdde03', transfer: 'a9059cbb' };
  function tokenCall(data) {
    const d = norm(data).replace(/^0x/, '');
    const sel = d.slice(0, 8);
    const args = d.slice(8);
    switch (sel) {
      case SEL.decimals: return '0x' + word(net.token.decimals);
      case SEL.symbol: return '0x' + strWords(net.token.symbol);
      case SEL.name: return '0x' + strWords(net.token.name);
      case SEL.balanceOf: return '0x' + word(net.token.balances.get(args.slice(0, W)) || 0n);
      case SEL.transfer: return '0x' + word(1);
      default: throw rpcError(3, 'execution reverted');
    }
  }
  function tokenTransfer(from, data) {
    const d = norm(data);
    if (d.slice(0, 8) !== SEL.transfer) throw rpcError(3, 'execution reverted');
    const to = d.slice(8, 8 + W);
    const amount = BigInt('0x' + (d.slice(8 + W, 8 + 2 * W) || '0'));
    const bal = net.token.balances.get(from) || 0n;
    if (bal < amount) throw rpcError(3, 'execution reverted: insufficient balance');
    net.token.balances.set(from, bal - amount);
    net.token.balances.set(to, (net.token.balances.get(to) || 0n) + amount);
  }

  function rpc(method, params = []) {
    switch (method) {
      case 'vez_chainId': return hexq(net.chainId);
      case 'vez_blockNumber': return hexq(net.block);
      case 'vez_getBalance': return hexq(net.balances.get(norm(params[0])) || 0n);
      case 'vez_maxPriorityFeePerGas': return hexq(net.tip);
      case 'vez_getBlockByNumber': return { number: hexq(net.block), baseFeePerGas: hexq(net.baseFee) };
      case 'vez_getTransactionCount': return hexq(net.nonces.get(norm(params[0])) || 0n);
      case 'vez_estimateGas': return params[0] && params[0].data && params[0].data.length > 2 ? hexq(60000) : hexq(21000);
      case 'vez_call': {
        const call = params[0] || {};
        if (norm(call.to) !== net.token.address) return '0x';
        return tokenCall(call.data || '0x');
      }
      case 'vez_sendRawTransaction': return send(String(params[0] || ''));
      default: throw rpcError(-32601, 'the method ' + method + ' does not exist');
    }
  }

  return { net, rpc };
}

function rpcError(code, message) {
  const e = new Error(message);
  e.rpc = { code, message };
  return e;
}

export function startServer({ port = 47979, host = '127.0.0.1', ...netOpts } = {}) {
  const { net, rpc } = createNetwork(netOpts);
  const cors = {
    'Access-Control-Allow-Origin': '*',
    'Access-Control-Allow-Methods': 'GET, POST, OPTIONS',
    'Access-Control-Allow-Headers': 'Content-Type',
  };
  const json = (res, status, body) => {
    res.writeHead(status, { ...cors, 'Content-Type': 'application/json' });
    res.end(JSON.stringify(body));
  };
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://localhost');
    if (req.method === 'OPTIONS') { res.writeHead(204, cors); res.end(); return; }
    if (req.method === 'GET' && url.pathname === '/api/config') {
      const cfg = { chainId: Number(net.chainId), explorer: `http://${host}:${port}/explorer`, faucet: `http://${host}:${port}/faucet` };
      if (net.minVersion) cfg.minDesktopVersion = net.minVersion;
      return json(res, 200, cfg);
    }
    if (req.method === 'GET' && url.pathname === '/api/history') {
      const a = norm(url.searchParams.get('address'));
      const txs = net.txs.filter((t) => norm(t.from) === a || norm(t.to) === a);
      return json(res, 200, { txs, synced: true, indexedTo: Number(net.block) });
    }
    if (req.method === 'POST' && url.pathname === '/rpc') {
      let body = '';
      req.on('data', (c) => { body += c; if (body.length > 1 << 20) req.destroy(); });
      req.on('end', () => {
        let msg;
        try { msg = JSON.parse(body); } catch { return json(res, 200, { jsonrpc: '2.0', id: null, error: { code: -32700, message: 'parse error' } }); }
        try {
          const result = rpc(msg.method, msg.params);
          json(res, 200, { jsonrpc: '2.0', id: msg.id, result });
        } catch (e) {
          if (!e.rpc) console.error('testnet:', e);
          json(res, 200, { jsonrpc: '2.0', id: msg.id, error: e.rpc || { code: -32603, message: 'internal error' } });
        }
      });
      return;
    }
    res.writeHead(404, cors); res.end();
  });
  return new Promise((resolve) => server.listen(port, host, () => resolve({ server, net, port: server.address().port })));
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const { net, port } = await startServer({
    port: Number(opt.port), host: opt.host, chainId: BigInt(opt.chain), txcheck: opt.txcheck, minVersion: opt['min-version'],
  });
  for (const f of opt.fund) {
    const [a, v] = f.split('=');
    net.fund(a, BigInt(v || 100n * PLANCK));
  }
  console.log(`testnet: chain ${net.chainId} on http://${opt.host}:${port}/`);
}
