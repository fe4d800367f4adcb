// Loads the real dvrl.js + dvrl.wasm the way the page does: the glue as a classic script, a
// fetch-like response for dvrl.wasm, instantiation from the stream with the runner's import
// object (falling back to the bytes on a TypeError), then runner.run(instance) without awaiting
// it, and the "dvrl-wallet-ready" event on the global object. The directory comes from
// DVRL_WASM_DIR.
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import vm from 'node:vm';

export const wasmDir = process.env.DVRL_WASM_DIR;

// The page's global object is an event target; node's is not.
function installPageGlobal() {
  if (typeof globalThis.dispatchEvent === 'function') return;
  const target = new EventTarget();
  globalThis.addEventListener = target.addEventListener.bind(target);
  globalThis.removeEventListener = target.removeEventListener.bind(target);
  globalThis.dispatchEvent = target.dispatchEvent.bind(target);
}

// A response as the asset scheme would give it; contentType null leaves the header out.
async function fetchAsset(name, contentType) {
  const body = await readFile(path.join(wasmDir, name));
  const headers = contentType ? { 'Content-Type': contentType } : {};
  return new Response(body, { status: 200, headers });
}

// Resolves with {wallet, events, path} once the ready event has come. events counts every
// "dvrl-wallet-ready" dispatched; seenAtReady is what the global object held at the event.
export async function loadCore({ contentType = 'application/wasm' } = {}) {
  if (!wasmDir) throw new Error('DVRL_WASM_DIR is not set');
  installPageGlobal();
  const glue = await readFile(path.join(wasmDir, 'dvrl.js'), 'utf8');
  vm.runInThisContext(glue, { filename: 'dvrl.js' });

  const runner = new globalThis.DvrlRunner();
  const resp = await fetchAsset('dvrl.wasm', contentType);
  if (!resp.ok) throw new Error('HTTP ' + resp.status);
  let instance;
  let via = 'stream';
  try {
    ({ instance } = await WebAssembly.instantiateStreaming(resp.clone(), runner.importObject));
  } catch (e) {
    if (!(e instanceof TypeError)) throw e;
    via = 'bytes';
    ({ instance } = await WebAssembly.instantiate(await resp.arrayBuffer(), runner.importObject));
  }

  const state = { events: 0, seenAtReady: null, via };
  const ready = new Promise((resolve) => {
    globalThis.addEventListener('dvrl-wallet-ready', (ev) => {
      state.events += 1;
      state.eventType = ev.constructor.name;
      const w = globalThis.dvrlWallet;
      state.seenAtReady = w ? Object.keys(w).filter((k) => typeof w[k] === 'function') : null;
      resolve();
    });
  });
  runner.run(instance);
  await ready;
  state.wallet = globalThis.dvrlWallet;
  return state;
}
