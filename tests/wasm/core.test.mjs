// The real dvrl.js + dvrl.wasm, loaded as the page loads them, called as the page calls them.
import { test, before, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { loadCore } from './loader.mjs';

let core;
let w;
before(async () => {
  core = await loadCore();
  w = core.wallet;
});
afterEach(() => w.lock());

function assertEnvelope(r, label) {
  assert.equal(typeof r, 'object', label);
  assert.equal(Object.getPrototypeOf(r), Object.prototype, label);
  assert.equal(typeof r.ok, 'boolean', label);
  if (r.ok) assert.deepEqual(Object.keys(r), ['ok', 'value'], label);
  else {
    assert.deepEqual(Object.keys(r), ['ok', 'error'], label);
    assert.equal(typeof r.error, 'string', label);
  }
}

test('the ready event comes once, after dvrlWallet holds its functions', async () => {
  await new Promise((r) => setTimeout(r, 50));
  assert.equal(core.events, 1);
  assert.equal(core.eventType, 'Event');
  assert.equal(core.via, 'stream');
  const calls = [
    'create', 'importMnemonic', 'importHexSeed', 'importKeystore', 'exportKeystore', 'mnemonic',
    'lock', 'validAddress', 'toPlanck', 'signTransfer', 'signCall', 'decodeCall', 'tokenData',
    'tokenResult',
  ];
  assert.deepEqual([...core.seenAtReady].sort(), [...calls].sort());
  // The glue adds one global of its own besides dvrlWallet.
  assert.equal(typeof globalThis.DvrlRunner, 'function');
  assert.equal(globalThis.createDvrlModule, undefined);
  assert.equal(globalThis.dvrlWallet, w);
  assert.deepEqual(Object.keys(w).sort(), [...core.seenAtReady].sort());
});

test('lock, the open-wallet rule and missing versus undefined arguments', () => {
  assert.deepEqual(w.lock(), { ok: true, value: true });
  assert.deepEqual(w.lock(), { ok: true, value: true });
  // The open-wallet check comes before any argument is read.
  for (const name of ['mnemonic', 'exportKeystore', 'signTransfer', 'signCall']) {
    assert.deepEqual(w[name](), { ok: false, error: 'E_LOCKED' }, name);
  }
  w.create();
  const noPassword = w.exportKeystore();
  assert.equal(noPassword.ok, false);
  assert.match(noPassword.error, /index out of range/);
  w.lock();
  assert.deepEqual(w.mnemonic(), { ok: false, error: 'E_LOCKED' });

  const missing = w.importMnemonic();
  assert.equal(missing.ok, false);
  assert.match(missing.error, /index out of range/);
  assert.doesNotMatch(missing.error, /^E_/);
  assert.deepEqual(w.importMnemonic(undefined), { ok: false, error: 'E_MNEMONIC' });
  assert.deepEqual(w.importHexSeed(undefined), { ok: false, error: 'E_SEED' });
  assert.deepEqual(w.validAddress(undefined), { ok: true, value: false });
});

test('create over an open wallet opens a new one; a failed import keeps the open one', () => {
  const a = w.create();
  assertEnvelope(a);
  assert.deepEqual(Object.keys(a.value), ['address']);
  assert.deepEqual(w.validAddress(a.value.address), { ok: true, value: true });
  const phrase = w.mnemonic().value;

  assert.deepEqual(w.importHexSeed('0x' + '00'.repeat(51)), { ok: false, error: 'E_SEED' });
  assert.deepEqual(w.importMnemonic('absorb aback'), { ok: false, error: 'E_MNEMONIC' });
  assert.deepEqual(w.mnemonic(), { ok: true, value: phrase });

  const b = w.create();
  assert.notEqual(b.value.address, a.value.address);
  assert.notEqual(w.mnemonic().value, phrase);
});

test('phrase and hex seed round trips', () => {
  const { address } = w.create().value;
  const phrase = w.mnemonic().value;
  const words = phrase.split(' ');
  assert.equal(words.length, 34);
  assert.deepEqual(words.slice(0, 2), ['absorb', 'aback']);

  w.lock();
  const shouted = '  ' + words.map((x) => x.toUpperCase()).join('\t\n  ') + '\r\n';
  assert.deepEqual(w.importMnemonic(shouted), { ok: true, value: { address } });
  assert.deepEqual(w.mnemonic(), { ok: true, value: phrase });

  const hex = '010000' + '5a'.repeat(48);
  const opened = w.importHexSeed(hex).value.address;
  for (const text of ['0x' + hex, '0X' + hex, '0x0x' + hex, hex.toUpperCase(), ` ${hex}\n`, hex + 'zz', hex.slice(1)]) {
    assert.deepEqual(w.importHexSeed(text), { ok: true, value: { address: opened } }, text);
  }
  for (const text of [hex + 'z', hex.slice(0, 100), hex + '0000']) {
    assert.deepEqual(w.importHexSeed(text), { ok: false, error: 'E_SEED' }, text);
  }
});

test('any page value, any text, any length answers an envelope', () => {
  const sym = Symbol('s');
  const values = [
    undefined, null, true, false, 0, -0, NaN, 5, 1e21, -1.5, 10n, sym, () => 1, {}, [], [1, 2],
    { toString() { throw new Error('no'); } },
    Object.create(null),
    new Proxy({}, { ownKeys() { throw new Error('trap'); }, get() { throw new Error('trap'); } }),
    '', ' ', '\u0000', '\ud800', 'Q'.repeat(129), 'é'.repeat(1000), 'x'.repeat(1 << 20),
    'absorb '.repeat(50000),
  ];
  const names = Object.keys(w);
  for (const name of names) {
    for (const v of values) {
      for (const args of [[v], [v, v], [v, 'password', v]]) {
        const r = w[name](...args);
        assertEnvelope(r, `${name}(${typeof v})`);
        if (!r.ok) assert.ok(r.error.length > 0);
      }
    }
    w.lock();
  }
  assert.deepEqual(w.validAddress(123), { ok: true, value: false });
});

test('arguments are read by position and this is ignored', () => {
  const hex = '010000' + '77'.repeat(48);
  const expected = w.importHexSeed(hex);
  assert.equal(expected.ok, true);
  const detached = w.importHexSeed;
  assert.deepEqual(detached(hex, 'ignored', {}), expected);
  assert.deepEqual(w.importHexSeed.call({ not: 'the wallet' }, hex), expected);
});
