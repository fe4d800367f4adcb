// Loads the real dvrl.js + dvrl.wasm the way the page does: the glue as a classic script, a
// fetch-like response for dvrl.wasm, instantiation from the stream
// with the runner's import object (falling back to the bytes on a TypeError), then
// runner.run(instance) without awaiting it, and the "dvrl-wallet-ready" event on the page's
// global object. The directory comes from DVRL_WASM_DIR.
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import vm from 'node:vm';

export const wasmDir = process.env.DVRL_WASM_DIR;

// The page's global object is an event target; node's is not.
function installPageGlobal() {
  if (typeof globalThis.dispatchEvent === 'function') return globalThis;
  const target = new EventTarget();
  globalThis.addEventListener = target.addEventListener.bind(target);
  globalThis.removeEventListener = target.removeEventListener.bind(target);
  globalThis.dispatchEvent = target.dispatchEvent.bind(target);
  return globalThis;
}

// A separate page whose policy forbids evaluating strings as code, as script-src 'self'
// 'wasm-unsafe-eval' does; its objects belong to their own realm.
function makeStrictPage() {
  const target = new EventTarget();
  const page = {
    console, TextEncoder, TextDecoder, crypto, Event, EventTarget, performance, setTimeout,
    clearTimeout,
    addEventListener: target.addEventListener.bind(target),
    removeEventListener: target.removeEventListener.bind(target),
    dispatchEvent: target.dispatchEvent.bind(target),
  };
  return vm.createContext(page, { codeGeneration: { strings: false, wasm: true } });
}

// A response as the asset scheme would give it; contentType null leaves the header out.
async function fetchAsset(name, contentType) {
  const body = await readFile(path.join(wasmDir, name));
  const headers = contentType ? { 'Content-Type': contentType } : {};
  return new Response(body, { status: 200, headers });
}

// The module's memory as bytes (a fresh view each time: the memory may have grown).
export function moduleMemory(instance) {
  const mem = Object.values(instance.exports).find((e) => e instanceof WebAssembly.Memory);
  return Buffer.from(mem.buffer);
}

// Resolves with {wallet, instance, module, page, events, seenAtReady, via} once the ready event has
// come. With strictPage the glue runs in the policy-restricted page instead of node's global
// object. events counts every "dvrl-wallet-ready" dispatched; seenAtReady lists the functions
// that dvrlWallet held when it came; via tells whether the stream or the bytes were instantiated.
export async function loadCore({ contentType = 'application/wasm', strictPage = false } = {}) {
  if (!wasmDir) throw new Error('DVRL_WASM_DIR is not set');
  const page = strictPage ? makeStrictPage() : installPageGlobal();
  const glue = await readFile(path.join(wasmDir, 'dvrl.js'), 'utf8');
  if (strictPage) vm.runInContext(glue, page, { filename: 'dvrl.js' });
  else vm.runInThisContext(glue, { filename: 'dvrl.js' });

  const runner = new page.DvrlRunner();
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

  const state = { events: 0, seenAtReady: null, via, page, instance };
  const ready = new Promise((resolve) => {
    page.addEventListener('dvrl-wallet-ready', (ev) => {
      state.events += 1;
      state.eventType = ev.constructor.name;
      const w = page.dvrlWallet;
      state.seenAtReady = w ? Object.keys(w).filter((k) => typeof w[k] === 'function') : null;
      resolve();
    });
  });
  const module = runner.run(instance);
  await ready;
  state.wallet = page.dvrlWallet;
  state.module = await module;
  return state;
}
