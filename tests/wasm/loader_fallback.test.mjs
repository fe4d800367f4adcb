// The module under the page's policy (no code from strings), loaded from a response without the
// WebAssembly content type: streaming fails with a TypeError and the loader instantiates the same
// response's bytes, as the page does.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import vm from 'node:vm';
import { loadCore } from './loader.mjs';

test('runs under the policy and falls back to the bytes when the stream is refused', async () => {
  const core = await loadCore({ contentType: 'application/octet-stream', strictPage: true });
  assert.throws(() => vm.runInContext('eval("1")', core.page), /Code generation from strings/);
  assert.equal(core.via, 'bytes');
  assert.equal(core.events, 1);
  const keys = Object.keys(core.page).filter((k) => /^dvrl/i.test(k) || k === 'createDvrlModule');
  assert.deepEqual(keys.sort(), ['DvrlRunner', 'dvrlWallet']);

  const w = core.wallet;
  const created = w.create();
  assert.equal(created.ok, true);
  const phrase = w.mnemonic().value;
  assert.equal(w.lock().value, true);
  assert.equal(w.importMnemonic(phrase.toUpperCase()).value.address, created.value.address);
  assert.equal(w.importHexSeed({}).error, 'E_SEED');
  assert.equal(w.lock().value, true);
});
