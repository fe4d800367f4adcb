// Keystore documents and transaction signing through the real module, as the page calls them.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { loadCore } from './loader.mjs';
import { keccak256, toHex, fromHex } from './keccak.mjs';

let w;
let address;
const PW = 'correct horse battery';
const docs = {};

before(async () => {
  ({ wallet: w } = await loadCore());
  const c = w.create();
  assert.equal(c.ok, true);
  address = c.value.address;
  for (const [name, strong] of [['standard', false], ['strong', true]]) {
    const r = w.exportKeystore(PW, strong);
    assert.equal(r.ok, true, JSON.stringify(r));
    docs[name] = r.value;
  }
});

const err = (r) => (r.ok ? `ok: ${JSON.stringify(r.value)}` : r.error);
const edit = (doc, f) => { const d = JSON.parse(doc); f(d); return JSON.stringify(d); };

test('both parameter sets round trip, compact and in member order', () => {
  const want = { standard: [570, 4, 65536], strong: [571, 8, 262144] };
  for (const [name, [len, t, m]] of Object.entries(want)) {
    const text = docs[name];
    assert.equal(typeof text, 'string');
    assert.equal(Buffer.byteLength(text), len, name);
    const d = JSON.parse(text);
    assert.equal(JSON.stringify(d), text, 'compact, without white space');
    assert.deepEqual(Object.keys(d), ['address', 'crypto', 'id', 'version']);
    assert.deepEqual(Object.keys(d.crypto), ['cipher', 'ciphertext', 'cipherparams', 'kdf', 'kdfparams']);
    assert.deepEqual(Object.keys(d.crypto.kdfparams), ['dklen', 'm', 'p', 'salt', 't']);
    assert.deepEqual([d.crypto.kdfparams.t, d.crypto.kdfparams.m, d.crypto.kdfparams.p, d.crypto.kdfparams.dklen], [t, m, 1, 32]);
    assert.match(d.id, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    assert.equal(d.address, 'Q' + address.slice(1).toLowerCase());
    const r = w.importKeystore(text, PW);
    assert.deepEqual(r, { ok: true, value: { address } }, name);
  }
  // Fresh salt, nonce and id each time.
  const a = JSON.parse(docs.standard);
  const b = JSON.parse(w.exportKeystore(PW).value);
  assert.notEqual(a.id, b.id);
  assert.notEqual(a.crypto.kdfparams.salt, b.crypto.kdfparams.salt);
  assert.notEqual(a.crypto.cipherparams.iv, b.crypto.cipherparams.iv);
  assert.notEqual(a.crypto.ciphertext, b.crypto.ciphertext);
});

test('password length rule on export only', () => {
  assert.equal(err(w.exportKeystore('1234567')), 'E_PW_SHORT');
  assert.equal(err(w.exportKeystore('ééé')), 'E_PW_SHORT'); // 6 bytes
  const four = w.exportKeystore('éééé'); // 8 bytes
  assert.equal(four.ok, true);
  assert.equal(err(w.importKeystore(four.value, '')), 'E_KEYSTORE');
  assert.equal(w.importKeystore(four.value, 'éééé').ok, true);
});

test('damaged, foreign and hostile documents answer E_KEYSTORE', () => {
  const kdf = (k, v) => (d) => { d.crypto.kdfparams[k] = v; };
  const cases = {
    'wrong password': [docs.standard, 'wrong password'],
    'ciphertext digit': [edit(docs.standard, (d) => {
      const c = d.crypto.ciphertext;
      d.crypto.ciphertext = (c[0] === '0' ? '1' : '0') + c.slice(1);
    })],
    'iv shortened': [edit(docs.standard, (d) => { d.crypto.cipherparams.iv = d.crypto.cipherparams.iv.slice(2); })],
    'version 2': [edit(docs.standard, (d) => { d.version = 2; })],
    'kdf scrypt': [edit(docs.standard, (d) => { d.crypto.kdf = 'scrypt'; })],
    'cipher ctr': [edit(docs.standard, (d) => { d.crypto.cipher = 'aes-128-ctr'; })],
    'id not a uuid': [edit(docs.standard, (d) => { d.id = 'wallet-1'; })],
    'salt missing': [edit(docs.standard, (d) => { delete d.crypto.kdfparams.salt; })],
    't 0': [edit(docs.standard, kdf('t', 0))],
    'hostile m': [edit(docs.standard, kdf('m', 4294967295))],
    'hostile dklen': [edit(docs.standard, kdf('dklen', 4294967295))],
    'hostile t': [edit(docs.standard, kdf('t', 4294967295))],
    'not json': ['{"address":'],
    'deep json': ['['.repeat(100000)],
    'large json': ['{"x":"' + 'a'.repeat(4 << 20) + '"}'],
    'array': ['[1,2]'],
  };
  for (const [name, [doc, pw = PW]] of Object.entries(cases)) {
    assert.equal(err(w.importKeystore(doc, pw)), 'E_KEYSTORE', name);
  }
  assert.equal(err(w.importKeystore(undefined, PW)), 'E_KEYSTORE');
  assert.equal(err(w.importKeystore(12, PW)), 'E_KEYSTORE');
});

test('the document address is compared after decryption', () => {
  const other = w.create().value.address; // replaces the open wallet
  const plain = JSON.parse(docs.standard).address;
  assert.equal(err(w.importKeystore(edit(docs.standard, (d) => { d.address = 'Q' + other.slice(1).toLowerCase(); }), PW)), 'E_KS_ADDR');
  // The failed import left the other wallet open.
  assert.equal(w.exportKeystore(PW).ok, true);
  const forms = {
    'upper case': plain.toUpperCase(),
    '0x prefix': '0x' + plain,
    'without Q': plain.slice(1),
    absent: undefined,
  };
  for (const [name, a] of Object.entries(forms)) {
    const r = w.importKeystore(edit(docs.standard, (d) => { if (a === undefined) delete d.address; else d.address = a; }), PW);
    assert.deepEqual(r, { ok: true, value: { address } }, name);
  }
});

const REQ = () => ({
  to: 'Q' + '22'.repeat(64), chainId: '0x137af', nonce: '0x0', tip: '0x3b9aca00', feeCap: '0x77359400',
  gas: '0x5208', value: '0xde0b6b3a7640000',
});

function checkSigned(r) {
  assert.equal(r.ok, true, JSON.stringify(r));
  assert.deepEqual(Object.keys(r.value).sort(), ['hash', 'raw']);
  assert.match(r.value.raw, /^0x02f9[0-9a-f]+$/);
  assert.match(r.value.hash, /^0x[0-9a-f]{64}$/);
  const raw = fromHex(r.value.raw.slice(2));
  assert.equal(r.value.hash, '0x' + toHex(keccak256(raw)));
  return raw;
}

test('transfers and calls sign; the hash is Keccak-256 of the raw bytes', () => {
  assert.equal(w.importKeystore(docs.standard, PW).ok, true);
  const a = w.signTransfer(REQ());
  const b = w.signTransfer(REQ());
  const raw = checkSigned(a);
  checkSigned(b);
  // Over the minimal 7,308 bytes: chain id +3, tip and fee cap +4 each, gas +2, value +8.
  assert.equal(raw.length, 7308 + 3 + 4 + 4 + 2 + 8);
  assert.notEqual(a.value.raw, b.value.raw);
  assert.notEqual(a.value.hash, b.value.hash);

  const call = { ...REQ(), from: address, value: '0x0', data: '0xa9059cbb' + '00'.repeat(128) };
  checkSigned(w.signCall(call));
  assert.equal(err(w.signCall({ ...call, data: undefined })), 'E_TX_PARAMS');
  assert.equal(err(w.signCall({ ...call, data: '0x' + 'ab'.repeat(49153) })), 'E_DATA_BIG');
  checkSigned(w.signCall({ ...call, data: '0x' + 'ab'.repeat(49152) }));
  assert.equal(err(w.signCall({ ...call, from: 'Q' + '33'.repeat(64) })), 'E_FROM');
  assert.equal(err(w.signTransfer({ ...REQ(), to: '0x' + '22'.repeat(64) })), 'E_TO');
  assert.equal(err(w.signTransfer({ ...REQ(), nonce: 5 })), 'E_TX_PARAMS: nonce: hex string without 0x prefix');
  assert.equal(err(w.signTransfer({ ...REQ(), value: '0x0' })), 'E_TX_PARAMS');
  assert.equal(w.signTransfer('x').ok, false);
  assert.doesNotMatch(w.signTransfer('x').error, /^E_/);
  assert.doesNotMatch(w.signTransfer().error, /^E_/);
  w.lock();
  assert.equal(err(w.signTransfer()), 'E_LOCKED');
  assert.equal(err(w.signCall(call)), 'E_LOCKED');
  assert.equal(err(w.exportKeystore()), 'E_LOCKED');
});

test('toPlanck through the module', () => {
  const cases = { '1': '0xde0b6b3a7640000', '1,5': '0x14d1120d7b160000', ' 2.5\n': '0x22b1c8c1227a0000', '0': 'E_AMOUNT', '0.0000000000000000001': 'E_DECIMALS' };
  for (const [input, want] of Object.entries(cases)) {
    const r = w.toPlanck(input);
    assert.equal(r.ok ? r.value : r.error, want, input);
  }
  assert.equal(err(w.toPlanck(5)), 'E_AMOUNT');
});
