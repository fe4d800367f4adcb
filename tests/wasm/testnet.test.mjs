// The local test network behaves like a node and wallet server: what the real dvrl.wasm signs
// is checked natively (signature included), waits in the pool until a block, and is charged
// the gas it used; refusals come back as JSON-RPC errors; token contracts answer in 64-byte
// words from their own storage, and the hostile ones answer what the core must refuse.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { loadCore } from './loader.mjs';
import { startServer, PLANCK, TOKENS, TOKEN_GRANT, PAGE_ORIGIN } from '../../tools/testnet/server.mjs';

const txcheck = process.env.DVRL_TXCHECK;
const skip = txcheck ? false : 'DVRL_TXCHECK (the dvrl-txcheck tool) is not set';
const hex = (n) => '0x' + BigInt(n).toString(16);
const GWEI = 10n ** 9n;

let w, tn;
before(async () => {
  if (skip) return;
  ({ wallet: w } = await loadCore());
  tn = await startServer({ port: 0, txcheck, blockMs: 0 });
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

  // The refusal was for one submission only; once mined, the old nonce is too low.
  assert.match(await result('vez_sendRawTransaction', [raw]), /^0x[0-9a-f]{64}$/);
  tn.net.mine();
  assert.equal(await result('vez_getTransactionCount', [from, 'latest']), '0x2');
  const r = await rpc('vez_sendRawTransaction', [signTransfer(to, 1n, { nonce: '0x0' }).raw]);
  assert.match(r.error.message, /nonce too low/);
});
