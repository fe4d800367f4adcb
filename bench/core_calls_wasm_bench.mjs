// Figures of dvrl.wasm under node, loaded as the page loads it: the module's start (fresh process
// per round), toPlanck on long amounts, and decodeCall on caller texts at the size limit.
// Usage: DVRL_WASM_DIR=build/wasm/core/wasm node bench/core_calls_wasm_bench.mjs [rounds [digits]]
// (digits: the longest amount, 10^6 by default)
import { execFileSync } from 'node:child_process';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';

const self = fileURLToPath(import.meta.url);
const wasmDir = process.env.DVRL_WASM_DIR;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// One start in this process: compile and instantiate, then run until the ready event, then the
// first token call (which now reads the built-in interface).
async function startOnce() {
  const target = new EventTarget();
  globalThis.addEventListener = target.addEventListener.bind(target);
  globalThis.dispatchEvent = target.dispatchEvent.bind(target);
  const glue = await readFile(path.join(wasmDir, 'dvrl.js'), 'utf8');
  const bytes = await readFile(path.join(wasmDir, 'dvrl.wasm'));
  vm.runInThisContext(glue, { filename: 'dvrl.js' });
  const runner = new globalThis.DvrlRunner();
  const t0 = performance.now();
  const { instance } = await WebAssembly.instantiate(bytes, runner.importObject);
  const t1 = performance.now();
  let t2 = 0;
  const ready = new Promise((resolve) => globalThis.addEventListener('dvrl-wallet-ready', () => {
    t2 = performance.now();
    resolve();
  }));
  runner.run(instance);
  await ready;
  const t3 = performance.now();
  const r = globalThis.dvrlWallet.tokenData('decimals');
  const t4 = performance.now();
  if (!r.ok) throw new Error(r.error);
  console.log(JSON.stringify({ instantiate: t1 - t0, start: t2 - t1, firstTokenCall: t4 - t3 }));
}

function time(f, rounds) {
  const ms = [];
  let r;
  for (let i = 0; i < rounds; i++) {
    const t = performance.now();
    r = f();
    ms.push(performance.now() - t);
  }
  return [median(ms), r];
}

const LIMIT = 65536;
// Entries repeated up to the size limit, closed by the entry that describes the call.
function filled(entry, last) {
  const n = Math.floor((LIMIT - last.length - 2) / (entry.length + 1));
  return '[' + (entry + ',').repeat(n) + last + ']';
}

async function main() {
  const rounds = Number(process.argv[2] || 5);
  const maxDigits = Number(process.argv[3] || 1e6);
  console.log(`--- module start, median of ${rounds} fresh processes (ms)`);
  const starts = [];
  for (let i = 0; i < rounds; i++) {
    const out = execFileSync(process.execPath, [self, '--start-once'], { env: process.env });
    starts.push(JSON.parse(out.toString()));
  }
  for (const k of ['instantiate', 'start', 'firstTokenCall']) {
    console.log(`${k.padEnd(16)} ${median(starts.map((s) => s[k])).toFixed(2)}`);
  }

  const { loadCore } = await import('../tests/wasm/loader.mjs');
  const { wallet: w } = await loadCore();

  console.log('--- toPlanck (ms, median of 3): digits, whole number, "0." zeros "1", "1." zeros');
  let prev = null;
  for (const n of [1e4, 1e5, 1e6].filter((d) => d <= maxDigits)) {
    const [whole, r] = time(() => w.toPlanck('7'.repeat(n)), 3);
    const [late, r2] = time(() => w.toPlanck('0.' + '0'.repeat(n) + '1'), 3);
    const [zeros, r3] = time(() => w.toPlanck('1.' + '0'.repeat(n)), 3);
    if (!r.ok || r2.error !== 'E_DECIMALS' || r3.value !== '0xde0b6b3a7640000') throw new Error('toPlanck');
    const growth = prev ? `  x${(whole / prev).toFixed(1)} for x10 digits` : '';
    console.log(`${String(n).padStart(8)} ${whole.toFixed(1).padStart(9)} ${late.toFixed(2).padStart(8)} ${zeros.toFixed(2).padStart(8)}${growth}`);
    prev = whole;
  }

  console.log(`--- decodeCall with a caller text of up to ${LIMIT} bytes (ms, median of 3)`);
  const fn = '{"type":"function","name":"setLabel","inputs":[{"name":"label","type":"string"}]}';
  const sel = '0xa1b2c3d4'; // matches nothing in the texts: every entry is read
  const cases = {
    'nameless events': filled('{"type":"event"}', fn),
    'nameless functions': filled('{"type":"function"}', fn),
    'nameless errors': filled('{"type":"error"}', fn),
    'many empty entries': filled('{}', fn),
    'one entry with many members': '[{' + Array.from({ length: 6000 }, (_, i) => `"k${i}":0`).join(',').slice(0, LIMIT - fn.length - 8) + '},' + fn + ']',
    'a function of many inputs': '[{"type":"function","name":"f","inputs":[' + ('{"type":"uint256"},'.repeat(3400)).slice(0, -1) + ']}]',
    '499 functions': '[' + Array.from({ length: 499 }, (_, i) => `{"type":"function","name":"m${i}","inputs":[{"type":"uint256"}]}`).join(',') + ',' + fn + ']',
  };
  for (const [name, text] of Object.entries(cases)) {
    const bytes = Buffer.byteLength(text);
    if (bytes > LIMIT) throw new Error(`${name}: ${bytes} bytes`);
    const [ms, r] = time(() => w.decodeCall(sel + '00'.repeat(64), text), 3);
    if (!r.ok) throw new Error(`${name}: ${r.error}`);
    console.log(`${name.padEnd(28)} ${String(bytes).padStart(6)} bytes ${ms.toFixed(1).padStart(8)}`);
  }
}

if (process.argv[2] === '--start-once') await startOnce();
else await main();
