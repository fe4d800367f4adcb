// The local test network accepts what the real dvrl.wasm signs, and only that: its checker
// verifies each raw transaction's signature natively, so this also crosses the two builds.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { loadCore } from './loader.mjs';
import { startServer } from '../../tools/testnet/server.mjs';

const txcheck = process.env.DVRL_TXCHECK;
const skip = txcheck ? false : 'DVRL_TXCHECK (the dvrl-txcheck tool) is not set';

let w, srv, base;
before(async () => {
  if (skip) return;
  ({ wallet: w } = await loadCore());
  srv = await startServer({ port: 0, txcheck });
  base = `http://127.0.0.1:${srv.port}/`;
});
after(() => srv && srv.server.close());

async function rpc(method, params = []) {
  const r = await fetch(base + 'rpc', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ jsonrpc: '2.0', id: Date.now(), method, params }),
  });
  return r.json();
}

test('a signed transfer moves the value and is listed in the history', { skip }, async () => {
  const from = w.create().value.address;
  srv.net.fund(from, 10n ** 18n * 5n);
  const to = 'Q' + '3c'.repeat(64);
  const req = {
    to, chainId: '0x137af', nonce: '0x0', tip: '0x3b9aca00', feeCap: '0x77359400', gas: '0x5208',
    value: '0xde0b6b3a7640000',
  };
  const signed = w.signTransfer(req);
  assert.equal(signed.ok, true, JSON.stringify(signed));

  const sent = await rpc('vez_sendRawTransaction', [signed.value.raw]);
  assert.equal(sent.result, signed.value.hash, JSON.stringify(sent.error));
  assert.equal((await rpc('vez_getBalance', [to, 'latest'])).result, '0xde0b6b3a7640000');
  assert.equal((await rpc('vez_getTransactionCount', [from, 'pending'])).result, '0x1');

  const hist = await (await fetch(base + 'api/history?address=' + encodeURIComponent(from))).json();
  assert.equal(hist.txs[0].hash, signed.value.hash);

  // The same nonce again is refused, as a node would.
  const again = await rpc('vez_sendRawTransaction', [w.signTransfer(req).value.raw]);
  assert.match(again.error.message, /nonce too low/);
});

test('a transaction with one flipped signature byte is refused', { skip }, async () => {
  const from = w.create().value.address;
  srv.net.fund(from, 10n ** 18n);
  const raw = w.signTransfer({
    to: 'Q' + '44'.repeat(64), chainId: '0x137af', nonce: '0x0', tip: '0x1', feeCap: '0x77359400',
    gas: '0x5208', value: '0x1',
  }).value.raw;
  // The signature sits before the 2,592-byte public key and its 3-byte header at the end.
  const at = raw.length - 2 * (2592 + 3) - 20;
  const bad = raw.slice(0, at) + (raw[at] === '0' ? '1' : '0') + raw.slice(at + 1);
  const r = await rpc('vez_sendRawTransaction', [bad]);
  assert.match(r.error.message, /signature does not verify/);
});
