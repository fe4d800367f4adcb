// The local test network behaves like a node and wallet server: what the real dvrl.wasm signs
// is checked natively (signature included), waits in the pool until a block, and is charged
// the gas it used; refusals come back as JSON-RPC errors; token contracts answer in 64-byte
// words from their own storage, and the hostile ones answer what the core must refuse.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { loadCore } from './loader.mjs';
import { startServer, hostileAnswers, PLANCK, TOKENS, TOKEN_GRANT, PAGE_ORIGIN } from '../../tools/testnet/server.mjs';

const txcheck = process.env.DVRL_TXCHECK;
const skip = txcheck ? false : 'DVRL_TXCHECK (the dvrl-txcheck tool) is not set';
const hex = (n) => '0x' + BigInt(n).toString(16);
const GWEI = 10n ** 9n;

let w, tn;
before(async () => {
  if (skip) return;
  ({ wallet: w } = await loadCore());
  tn = await startServer({ port: 0, txcheck, blockMs: 0, rateLimit: 0 }); // these tests ask as fast as they can
});
after(() => tn && tn.stop());

async function call(url, method, params = []) {
  const r = await fetch(url + 'rpc', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ jsonrpc: '2.0', id: Date.now(), method, params }),
  });
  return r.json();
}
const rpc = (method, params) => call(tn.url, method, params);
const result = async (method, params) => {
  const r = await rpc(method, params);
  assert.equal(r.error, undefined, method + ': ' + JSON.stringify(r.error));
  return r.result;
};
const history = async (address, url = tn.url) =>
  (await fetch(url + 'api/history?address=' + encodeURIComponent(address))).json();

// A new wallet (the core holds one at a time) funded with `dvrl` DVRL.
function wallet(dvrl = 5n) {
  const address = w.create().value.address;
  if (dvrl) tn.net.fund(address, dvrl * PLANCK);
  return address;
}
const fees = (o = {}) => ({
  chainId: hex(79791), nonce: '0x0', tip: hex(GWEI), feeCap: hex(3n * GWEI), gas: hex(30000), ...o,
});
function signTransfer(to, value, o) {
  const r = w.signTransfer({ to, value: hex(value), ...fees(o) });
  assert.equal(r.ok, true, JSON.stringify(r));
  return r.value;
}
const other = () => 'Q' + [...crypto.getRandomValues(new Uint8Array(64))].map((b) => b.toString(16).padStart(2, '0')).join('');

test('a transfer waits in the pool until a block, then is charged the gas it used', { skip }, async () => {
  const from = wallet(5n);
  const to = other();
  const start = tn.net.balanceOf(from);
  // The gas limit is above what a plain transfer uses; the fee cap above base fee + tip.
  const tx = signTransfer(to, PLANCK, { gas: hex(30000) });
  assert.equal(await result('vez_sendRawTransaction', [tx.raw]), tx.hash);

  assert.equal(await result('vez_getTransactionCount', [from, 'pending']), '0x1');
  assert.equal(await result('vez_getTransactionCount', [from, 'latest']), '0x0');
  assert.equal(await result('vez_getBalance', [from, 'latest']), hex(start));
  assert.equal(await result('vez_getBalance', [to, 'latest']), '0x0');
  assert.equal((await history(from)).txs.length, 0);
  assert.equal(tn.net.pool.length, 1);

  const block = tn.net.mine();
  assert.equal(await result('vez_blockNumber'), hex(block));
  const price = tn.net.baseFee + tn.net.tip;
  assert.equal(tn.net.feeCharged(tx.hash), 21000n * price);
  assert.equal(tn.net.balanceOf(from), start - PLANCK - 21000n * price);
  assert.equal(await result('vez_getBalance', [to, 'latest']), hex(PLANCK));
  assert.equal(await result('vez_getTransactionCount', [from, 'pending']), '0x1');
  assert.equal(tn.net.pool.length, 0);

  const h = await history(to);
  assert.deepEqual(Object.keys(h.txs[0]).sort(), ['block', 'from', 'hash', 'status', 'time', 'to', 'value']);
  assert.deepEqual({ ...h.txs[0], time: 0 }, { hash: tx.hash, from, to: h.txs[0].to, value: hex(PLANCK), block, time: 0, status: 'success' });
  assert.equal(h.txs[0].to.toLowerCase(), to.toLowerCase());
  assert.ok(Math.abs(h.txs[0].time - Date.now() / 1000) < 60, 'block time in seconds');
  assert.equal(h.synced, true);
  const got = tn.net.received.at(-1);
  assert.deepEqual([got.hash, got.from, got.nonce, got.gas, got.verified], [tx.hash, from, 0n, 30000n, true]);
});

test('the price charged is base fee + tip, capped by the fee cap', { skip }, async () => {
  const base = tn.net.baseFee;
  // [tip, fee cap, price per gas]
  const cases = [
    [GWEI, 3n * GWEI, base + GWEI],
    [3n * GWEI, base + 2n * GWEI, base + 2n * GWEI],
    [0n, base, base],
  ];
  for (const [tip, feeCap, want] of cases) {
    wallet(1n);
    const tx = signTransfer(other(), 1n, { tip: hex(tip), feeCap: hex(feeCap), gas: hex(21000) });
    assert.equal(await result('vez_sendRawTransaction', [tx.raw]), tx.hash);
    tn.net.mine();
    assert.equal(tn.net.feeCharged(tx.hash), 21000n * want, `tip ${tip}, fee cap ${feeCap}`);
  }
});

// The same transaction with its nonce 1 (01, right after the chain id 83 01 37 af) written in a
// second, non-canonical form (81 01); the list length grows by one.
function nonCanonical(raw) {
  assert.equal(raw.slice(0, 6), '0x02f9');
  const len = parseInt(raw.slice(6, 10), 16) + 1;
  const body = raw.slice(10);
  assert.equal(body.slice(0, 10), '830137af01');
  return '0x02f9' + len.toString(16).padStart(4, '0') + '830137af8101' + body.slice(10);
}

test('submissions a node refuses come back as JSON-RPC errors and leave no trace', { skip }, async () => {
  const from = wallet(1n);
  const to = other();
  const first = signTransfer(to, 1n);
  assert.equal(await result('vez_sendRawTransaction', [first.raw]), first.hash);
  const balance = tn.net.balanceOf(from);
  const raw = signTransfer(to, 2n, { nonce: '0x1' }).raw;
  // The signature sits before the 2,592-byte public key and its 3-byte header at the end.
  const at = raw.length - 2 * (2592 + 3) - 20;
  const flipped = raw.slice(0, at) + (raw[at] === '0' ? '1' : '0') + raw.slice(at + 1);
  const cases = [
    ['wrong chain', signTransfer(to, 1n, { nonce: '0x1', chainId: hex(79793) }).raw, /invalid chain id/],
    ['nonce gap', signTransfer(to, 1n, { nonce: '0x2' }).raw, /nonce too high/],
    ['same nonce, same fees', signTransfer(to, 1n, { nonce: '0x0' }).raw, /replacement transaction underpriced/],
    ['balance', signTransfer(to, balance, { nonce: '0x1' }).raw, /insufficient funds for gas \* price \+ value/],
    ['under base fee', signTransfer(to, 1n, { nonce: '0x1', feeCap: hex(tn.net.baseFee - 1n), tip: '0x0' }).raw, /less than block base fee/],
    ['gas', signTransfer(to, 1n, { nonce: '0x1', gas: hex(20999) }).raw, /intrinsic gas too low/],
    ['signature', flipped, /signature does not verify/],
    ['type byte', '0x01' + raw.slice(4), /not a dynamic-fee transaction/],
    ['truncated', raw.slice(0, -2), /bad list/],
    ['trailing byte', raw + '00', /bad list/],
    ['nonce 1 written as 81 01', nonCanonical(raw), /malformed item/],
    ['already known', first.raw, /already known/],
    ['not hex', 'hello', /invalid raw transaction/],
  ];
  for (const [what, raw, want] of cases) {
    const r = await rpc('vez_sendRawTransaction', [raw]);
    assert.match(r.error?.message || '', want, what);
    assert.equal(typeof r.error.code, 'number', what);
  }
  tn.net.refuseNext = 'txpool is full';
  assert.equal((await rpc('vez_sendRawTransaction', [raw])).error.message, 'txpool is full');
  assert.equal(tn.net.pool.length, 1);
  assert.equal(await result('vez_getTransactionCount', [from, 'pending']), '0x1');

  // A replacement that raises both fees by a tenth takes the pooled one's place.
  const bump = signTransfer(to, 1n, { tip: hex((GWEI * 11n) / 10n), feeCap: hex((GWEI * 33n) / 10n) });
  assert.equal(await result('vez_sendRawTransaction', [bump.raw]), bump.hash);
  assert.deepEqual(tn.net.pool.map((t) => t.hash), [bump.hash]);

  // The refusal was for one submission only; once mined, the old nonce is too low.
  assert.match(await result('vez_sendRawTransaction', [raw]), /^0x[0-9a-f]{64}$/);
  tn.net.mine();
  assert.equal(await result('vez_getTransactionCount', [from, 'latest']), '0x2');
  const r = await rpc('vez_sendRawTransaction', [signTransfer(to, 1n, { nonce: '0x0' }).raw]);
  assert.match(r.error.message, /nonce too low/);
});

test('blocks on an interval; stop refuses connections; restart keeps the chain or starts a new one', { skip }, async () => {
  const own = await startServer({ port: 0, txcheck, blockMs: 20, fundNew: 7n * PLANCK, minVersion: '0.1.12', rateLimit: 0 });
  try {
    const url = own.url;
    const cfg = async () => (await fetch(url + 'api/config')).json();
    assert.deepEqual(await cfg(), {
      chainId: 79791, explorer: url + 'explorer', faucet: url + 'faucet', minDesktopVersion: '0.1.12',
    });
    while (own.net.block < 3) await new Promise((r) => setTimeout(r, 10));
    // Funded the first time its balance is asked, once, with the default token too.
    const a = other();
    assert.equal((await call(url, 'vez_getBalance', [a, 'latest'])).result, hex(7n * PLANCK));
    assert.equal((await call(url, 'vez_getBalance', [a, 'latest'])).result, hex(7n * PLANCK));
    assert.equal(own.net.tokenBalanceOf(TOKENS.default, a), TOKEN_GRANT);

    // A slow answer cut off by the stop: the node took the transaction all the same.
    const from = w.create().value.address;
    own.net.fund(from, PLANCK);
    const tx = signTransfer(other(), 1n);
    own.net.delayMs = 300;
    const lost = assert.rejects(call(url, 'vez_sendRawTransaction', [tx.raw]));
    while (!own.net.received.length) await new Promise((r) => setTimeout(r, 10));
    await own.stop();
    await lost;
    own.net.delayMs = 0;
    await assert.rejects(fetch(url + 'api/config'));
    const height = own.net.block;
    await new Promise((r) => setTimeout(r, 60));
    assert.equal(own.net.block, height, 'no blocks while stopped');
    await own.restart();
    assert.equal(own.url, url);
    assert.equal(own.net.balanceOf(a), 7n * PLANCK);
    while (own.net.pool.length) await new Promise((r) => setTimeout(r, 10));
    assert.equal((await history(from, url)).txs[0].hash, tx.hash);

    // The server and the node can disagree, and the settings change while it runs.
    own.net.nodeChainId = 79793n;
    own.net.minVersion = '';
    assert.equal((await call(url, 'vez_chainId')).result, hex(79793));
    assert.deepEqual(Object.keys(await cfg()), ['chainId', 'explorer', 'faucet']);
    own.net.nodeDown = true;
    assert.equal((await fetch(url + 'rpc', { method: 'POST', body: '{}' })).status, 502);

    await own.restart({ chainId: 79793n, blockMs: 0 });
    assert.equal((await cfg()).chainId, 79793);
    assert.equal((await call(url, 'vez_chainId')).result, hex(79793));
    assert.equal((await call(url, 'vez_blockNumber')).result, '0x0');
    assert.equal(own.net.balanceOf(a), 0n, 'coins do not carry over');
    assert.equal(own.net.txs.length + own.net.pool.length, 0);
  } finally {
    await own.stop();
  }
});

test('the history indexer can lag behind the head', { skip }, async () => {
  const from = wallet(1n);
  const tx = signTransfer(other(), 1n);
  await result('vez_sendRawTransaction', [tx.raw]);
  const block = tn.net.mine();
  tn.net.historyLag = 2;
  try {
    let h = await history(from);
    assert.deepEqual([h.synced, h.indexedTo, h.txs.length], [false, block - 2, 0]);
    tn.net.mine();
    tn.net.mine();
    h = await history(from);
    assert.deepEqual([h.synced, h.indexedTo, h.txs[0].hash], [false, block, tx.hash]);
  } finally {
    tn.net.historyLag = 0;
  }
  assert.equal((await history(from)).synced, true);
});

// A token transfer call as the page makes it, from the open wallet.
function tokenTransfer(from, contract, to, amount, o) {
  const data = w.tokenData('transfer', to, String(amount)).value;
  const r = w.signCall({ from, to: contract, value: '0x0', data, ...fees({ gas: hex(80000), ...o }) });
  assert.equal(r.ok, true, JSON.stringify(r));
  return { data, ...r.value };
}
const tokenCall = async (contract, kind, ...args) =>
  rpc('vez_call', [{ to: contract, data: w.tokenData(kind, ...args).value }, 'latest']);
const tokenRead = async (contract, kind, ...args) => {
  const r = await tokenCall(contract, kind, ...args);
  return r.error ? { rpc: r.error.message } : w.tokenResult(kind, r.result);
};

test('a mined token transfer moves the balance in the contract storage', { skip }, async () => {
  const from = wallet(1n);
  const to = other();
  assert.deepEqual(await tokenRead(TOKENS.default, 'balanceOf', from), { ok: true, value: TOKEN_GRANT.toString() });
  const amount = 12n * PLANCK + 5n;
  const tx = tokenTransfer(from, TOKENS.default, to, amount);

  // The dry run answers true only for a transfer the contract would make.
  const dry = async (data) => rpc('vez_call', [{ from, to: TOKENS.default, data }, 'latest']);
  assert.deepEqual(w.tokenResult('transfer', (await dry(tx.data)).result), { ok: true, value: true });
  const tooMuch = w.tokenData('transfer', to, String(TOKEN_GRANT + 1n)).value;
  assert.deepEqual((await dry(tooMuch)).error, { code: 3, message: 'execution reverted', data: '0x' });
  assert.match((await rpc('vez_estimateGas', [{ from, to: TOKENS.default, data: tooMuch }])).error.message, /execution reverted/);
  const gas = BigInt(await result('vez_estimateGas', [{ from, to: TOKENS.default, data: tx.data }]));
  assert.ok(gas > 40000n && gas < 80000n, `estimate ${gas}`);

  await result('vez_sendRawTransaction', [tx.raw]);
  assert.equal(tn.net.tokenBalanceOf(TOKENS.default, to), 0n, 'nothing moves before the block');
  const before = tn.net.balanceOf(from);
  const block = tn.net.mine();
  assert.equal(tn.net.tokenBalanceOf(TOKENS.default, from), TOKEN_GRANT - amount);
  assert.equal(tn.net.tokenBalanceOf(TOKENS.default, to), amount);
  assert.deepEqual(await tokenRead(TOKENS.default, 'balanceOf', to), { ok: true, value: amount.toString() });
  // Charged for the gas the call used, which the estimate foresaw, not the 80000 limit.
  assert.equal(tn.net.feeCharged(tx.hash), gas * (tn.net.baseFee + tn.net.tip));
  assert.equal(tn.net.balanceOf(from), before - tn.net.feeCharged(tx.hash));
  const h = (await history(from)).txs[0];
  assert.deepEqual([h.hash, h.to, h.value, h.block, h.status], [tx.hash, TOKENS.default, '0x0', block, 'success']);

  // A transfer the contract refuses is mined as failed: the fee is paid, no token moves.
  const bad = tokenTransfer(from, TOKENS.default, to, TOKEN_GRANT, { nonce: '0x1' });
  await result('vez_sendRawTransaction', [bad.raw]);
  tn.net.mine();
  assert.equal((await history(from)).txs[0].status, 'failed');
  assert.ok(tn.net.feeCharged(bad.hash) > 21000n * tn.net.baseFee);
  assert.equal(tn.net.tokenBalanceOf(TOKENS.default, to), amount);
});

test('token contracts answer what the core accepts or refuses', { skip }, async () => {
  const owner = wallet(1n);
  const ok = (value) => ({ ok: true, value });
  const fail = (error) => ({ ok: false, error });
  const reverted = { rpc: 'execution reverted' };
  // [contract, decimals, symbol, name, balanceOf] as the core decodes the node's answers.
  const cases = [
    ['default', ok(18), ok('DVTT'), ok('DvrlTestToken'), ok(TOKEN_GRANT.toString())],
    ['second', ok(6), ok('SEC'), ok('Second Token'), ok('0')],
    ['ctrlName', ok(18), ok('CTRL'), ok('SafeNIOCCoin'), ok('0')],
    ['longName', ok(18), ok('LONG'), ok('A Token Whose Name Runs On Far P'), ok('0')],
    ['dvrlSymbol', ok(18), fail('E_TOKEN_SYMBOL'), ok('Native Lookalike'), ok('0')],
    ['decimals37', fail('E_TOKEN_DATA'), ok('D37'), ok('Too Precise'), ok('0')],
    ['words32', fail('E_TOKEN_DATA'), fail('E_TOKEN_DATA'), fail('E_TOKEN_DATA'), fail('E_TOKEN_DATA')],
    ['revertBalance', ok(18), ok('BRK'), ok('Broken Balance'), reverted],
    ['silent', fail('E_TOKEN_DATA'), fail('E_TOKEN_DATA'), fail('E_TOKEN_DATA'), fail('E_TOKEN_DATA')],
  ];
  for (const [tag, ...want] of cases) {
    const got = [
      await tokenRead(TOKENS[tag], 'decimals'), await tokenRead(TOKENS[tag], 'symbol'),
      await tokenRead(TOKENS[tag], 'name'), await tokenRead(TOKENS[tag], 'balanceOf', owner),
    ];
    assert.deepEqual(got, want, tag);
  }
  // The raw answers carry what the core has to filter: control, bidi and private-use characters.
  const raw = (await tokenCall(TOKENS.ctrlName, 'name')).result;
  assert.match(Buffer.from(raw.slice(2 + 256), 'hex').toString('utf8'), /\u202e.*\u0007.*\ue000/);
  assert.equal((await tokenCall(TOKENS.words32, 'decimals')).result.length, 2 + 64);
  // An address without a contract answers nothing, as a node does.
  assert.equal((await tokenCall(other(), 'decimals')).result, '0x');
});

test('cross-origin answers only for the page origin; OPTIONS is answered', { skip }, async () => {
  const cases = [
    [PAGE_ORIGIN, PAGE_ORIGIN],
    ['http://evil.example', null],
    [null, null],
  ];
  for (const [origin, want] of cases) {
    const headers = origin ? { Origin: origin } : {};
    const pre = await fetch(tn.url + 'rpc', {
      method: 'OPTIONS', headers: { ...headers, 'Access-Control-Request-Method': 'POST', 'Access-Control-Request-Headers': 'content-type' },
    });
    assert.equal(pre.status, 204);
    assert.equal(pre.headers.get('access-control-allow-origin'), want, String(origin));
    if (want) assert.match(pre.headers.get('access-control-allow-headers'), /Content-Type/i);
    const get = await fetch(tn.url + 'api/config', { headers });
    assert.equal(get.headers.get('access-control-allow-origin'), want, String(origin));
  }
});

test('requests are counted; the per-client rate limit answers 429', { skip }, async () => {
  tn.net.requests.length = 0;
  await rpc('vez_chainId');
  await history(other());
  assert.deepEqual(tn.net.requests.map((r) => r.what), ['vez_chainId', 'api/history']);
  tn.net.rateLimit = 3;
  try {
    const codes = [];
    for (let i = 0; i < 5; i++) codes.push((await fetch(tn.url + 'api/config')).status);
    assert.deepEqual(codes, [200, 200, 200, 429, 429]);
  } finally {
    tn.net.rateLimit = 0;
  }
});

test('by default the limit is 10 a second per client: the page by its origin, others by address', { skip }, async () => {
  const own = await startServer({ port: 0, txcheck, blockMs: 0 });
  try {
    const page = { origin: PAGE_ORIGIN };
    const codes = [];
    for (let i = 0; i < 11; i++) codes.push((await fetch(own.url + 'api/config', { headers: page })).status);
    assert.deepEqual(codes, [...Array(10).fill(200), 429]);
    assert.equal((await fetch(own.url + 'api/config')).status, 200, "a test's own call is another client");
    assert.deepEqual(own.net.refused.map((r) => [r.client, r.what]), [['origin ' + PAGE_ORIGIN, '/api/config']]);
  } finally {
    await own.stop();
  }
});

test('hostile answers: cacheable, moved and oversized', { skip }, async () => {
  const cfg = () => fetch(tn.url + 'api/config', { redirect: 'manual' });
  try {
    tn.net.hostile = hostileAnswers({ cacheable: ['api/config'] });
    assert.match((await cfg()).headers.get('cache-control'), /max-age=31536000/);
    tn.net.hostile = hostileAnswers({ moved: { 'api/config': 'http://127.0.0.1:9/x' } });
    const moved = await cfg();
    assert.deepEqual([moved.status, moved.headers.get('location')], [301, 'http://127.0.0.1:9/x']);
    tn.net.hostile = hostileAnswers({ oversized: { 'api/config': 100000 } });
    const big = await (await cfg()).text();
    assert.equal(big.length, 100000);
    assert.equal(JSON.parse(big).chainId, 79791, 'the honest answer, padded');
  } finally {
    tn.net.hostile = hostileAnswers();
  }
});
