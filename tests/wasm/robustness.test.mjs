// The module under unlucky conditions: a failing random source, a caller passing a password that
// is not a text, and the deepest calls against the module's stated stack.
import { test, before, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { loadCore, moduleMemory } from './loader.mjs';

let core;
let w;
before(async () => {
  core = await loadCore();
  w = core.wallet;
});
afterEach(() => w.lock());

const err = (r) => (r.ok ? `ok: ${JSON.stringify(r.value)}` : r.error);
const PW = 'correct horse battery';
const REQ = () => ({
  to: 'Q' + '22'.repeat(64), chainId: '0x137af', nonce: '0x0', tip: '0x3b9aca00', feeCap: '0x77359400',
  gas: '0x5208', value: '0xde0b6b3a7640000',
});

// Runs f with crypto.getRandomValues failing from its (after + 1)-th call on, and with everything
// the module prints captured. Answers [f's result, the printed text].
function withFailingSource(after, f) {
  const real = crypto.getRandomValues;
  const writes = [process.stdout.write, process.stderr.write];
  let printed = '';
  let calls = 0;
  crypto.getRandomValues = function (a) {
    if (calls++ >= after) throw new Error('entropy source unavailable');
    return real.call(crypto, a);
  };
  process.stdout.write = process.stderr.write = (chunk) => { printed += chunk; return true; };
  try {
    return [f(), printed];
  } finally {
    crypto.getRandomValues = real;
    [process.stdout.write, process.stderr.write] = writes;
  }
}

test('a failing random source is answered, printed nowhere, and leaves the open wallet intact', () => {
  const opened = w.create().value.address;
  const phrase = w.mnemonic().value;

  const [created, p1] = withFailingSource(0, () => w.create());
  assert.deepEqual(created, {
    ok: false,
    error: 'failed to generate random seed for ML_DSA_87 address: the secure random source failed',
  });
  // The id, the salt and the nonce are drawn in turn: each failing draw is answered.
  const failures = [];
  let printed = p1;
  for (const after of [0, 1, 2]) {
    const [r, p] = withFailingSource(after, () => w.exportKeystore(PW));
    failures.push(r);
    printed += p;
  }
  const [signed, p2] = withFailingSource(0, () => w.signTransfer(REQ()));
  const [call, p3] = withFailingSource(0, () =>
    w.signCall({ ...REQ(), from: opened, value: '0x0', data: '0xa9059cbb' }));
  failures.push(signed, call);
  printed += p2 + p3;
  for (const r of failures) {
    assert.equal(r.ok, false, JSON.stringify(r));
    assert.match(r.error, /the secure random source failed$/);
    assert.doesNotMatch(r.error, /^E_/);
  }
  assert.equal(new Set(failures.slice(0, 3).map((r) => r.error)).size, 3, 'id, salt, nonce');
  assert.equal(printed, '');

  // Still the same wallet, and the module serves every call again once the source is back.
  assert.deepEqual(w.mnemonic(), { ok: true, value: phrase });
  const doc = w.exportKeystore(PW);
  assert.equal(doc.ok, true, err(doc));
  assert.equal(w.signTransfer(REQ()).ok, true);
  assert.deepEqual(w.importKeystore(doc.value, PW), { ok: true, value: { address: opened } });
  assert.equal(w.create().ok, true);
});

test('exportKeystore refuses a password that is not a text before deriving anything', () => {
  assert.equal(err(w.exportKeystore(undefined)), 'E_LOCKED');
  w.create();
  for (const pw of [undefined, null, {}, { toString: () => PW }, true, 12345678, 123456789012n, [PW]]) {
    const t0 = performance.now();
    assert.equal(err(w.exportKeystore(pw, true)), 'the password is not a text', String(pw));
    // The strong derivation takes seconds; a refusal takes none of that.
    assert.ok(performance.now() - t0 < 1000);
  }
  assert.equal(err(w.exportKeystore('1234567')), 'E_PW_SHORT');
  assert.match(w.exportKeystore().error, /index out of range/);
  // importKeystore keeps reading a non-text as its placeholder, which is no document.
  const doc = w.exportKeystore(PW).value;
  assert.equal(err(w.importKeystore(doc, undefined)), 'E_KEYSTORE');
});

test('the deepest calls run within the stated stack', () => {
  const m = core.module;
  const base = m._emscripten_stack_get_base();
  const end = m._emscripten_stack_get_end();
  const size = base - end;
  assert.equal(size, 1024 * 1024);
  // Between calls nothing lives on the stack: paint it, run the calls, find the lowest byte
  // that changed.
  const PAINT = 0xa5;
  let doc;
  let from;
  const deepest = [
    ['create', () => w.create()],
    ['strong export', () => w.exportKeystore(PW, true)],
    ['strong import', () => w.importKeystore(doc, PW)],
    ['signCall with the largest data', () =>
      w.signCall({ ...REQ(), from, value: '0x0', data: '0x' + 'ab'.repeat(49152) })],
    ['decodeCall with a site text', () => w.decodeCall('0x12345678' + '00'.repeat(64), JSON.stringify([{
      type: 'function', name: 'f', inputs: [{ type: 'tuple[][]', components: [{ type: 'uint256[2][]' }] }],
    }]))],
  ];
  let worst = 0;
  for (const [name, f] of deepest) {
    moduleMemory(core.instance).fill(PAINT, end, base);
    const r = f();
    assert.equal(r.ok, true, `${name}: ${err(r)}`);
    if (name === 'create') from = r.value.address;
    if (name === 'strong export') doc = r.value;
    const mem = moduleMemory(core.instance);
    let low = end;
    while (low < base && mem[low] === PAINT) low++;
    const used = base - low;
    assert.ok(used < size / 2, `${name} used ${used} of ${size} bytes`);
    worst = Math.max(worst, used);
  }
  console.log(`deepest stack use ${Math.round(worst / 1024)} KiB of ${size / 1024} KiB`);
});
