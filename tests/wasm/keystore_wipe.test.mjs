// After each keystore call, neither the password nor the seed it handled is left anywhere in
// the module's memory: on success, on a refused password and on a refused address.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { loadCore, moduleMemory } from './loader.mjs';

let instance;
let w;

before(async () => {
  ({ wallet: w, instance } = await loadCore());
});

const found = (bytes) => moduleMemory(instance).indexOf(Buffer.from(bytes)) >= 0;

const SEED = Buffer.concat([Buffer.alloc(16, 0xa7), Buffer.alloc(16, 0x3c), Buffer.alloc(16, 0x5e)]);
const SEED_HEX = '010000' + SEED.toString('hex');

test('passwords and seeds are zeroed after every path', () => {
  assert.equal(w.importHexSeed(SEED_HEX).ok, true);
  assert.equal(found(SEED), true, 'the scan sees the open wallet\'s seed');
  const pw = 'Marker-Password-7f3a91';
  const doc = w.exportKeystore(pw).value;
  assert.equal(typeof doc, 'string');
  assert.equal(found(pw), false, 'password after export');
  const short = 'Mk-7f3a'; // 7 bytes
  assert.equal(w.exportKeystore(short).error, 'E_PW_SHORT');
  assert.equal(found(short), false, 'password after a refused export');
  w.lock();
  assert.equal(found(SEED), false, 'seed after lock');

  const wrong = 'Marker-Wrong-Password-c2d4';
  assert.equal(w.importKeystore(doc, wrong).error, 'E_KEYSTORE');
  assert.equal(found(wrong), false, 'password after a wrong-password import');

  const other = w.create().value.address;
  const moved = JSON.parse(doc);
  moved.address = 'Q' + other.slice(1).toLowerCase();
  assert.equal(w.importKeystore(JSON.stringify(moved), pw).error, 'E_KS_ADDR');
  assert.equal(found(SEED), false, 'seed of a refused document');
  assert.equal(found(pw), false, 'password after a refused address');

  assert.equal(w.importKeystore(doc, pw).ok, true);
  assert.equal(found(pw), false, 'password after import');
  w.lock();
  assert.equal(found(SEED), false, 'seed after import and lock');
});

test('the recovery phrase and the typed phrase leave no copy behind', () => {
  assert.equal(w.importHexSeed(SEED_HEX).ok, true);
  const phrase = w.mnemonic().value;
  assert.equal(phrase.split(' ').length, 34);
  // Past the first two words, which every phrase shares.
  const tail = phrase.split(' ').slice(2).join(' ');
  assert.equal(found(tail), false, 'phrase after mnemonic');
  w.lock();
  assert.equal(w.importMnemonic(phrase.toUpperCase()).ok, true);
  assert.equal(found(tail), false, 'phrase after importMnemonic');
  assert.equal(found(tail.toUpperCase()), false, 'typed phrase after importMnemonic');
  w.lock();
});
