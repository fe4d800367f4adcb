// A response without the WebAssembly content type makes streaming fail with a TypeError; the
// loader then instantiates the same response's bytes, as the page does.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadCore } from './loader.mjs';

test('falls back to the bytes when the stream is refused', async () => {
  const core = await loadCore({ contentType: 'application/octet-stream' });
  assert.equal(core.via, 'bytes');
  assert.equal(core.events, 1);
  assert.deepEqual(core.wallet.lock(), { ok: true, value: true });
});
