// The same two operations as bench_mldsa, inside dvrl.wasm under node, loaded as the page
// loads it. Prints "<name> <milliseconds per operation> <operations>".
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { loadCore } from '../tests/wasm/loader.mjs';

// The fixed inputs live in one place, the native benchmark's header.
const header = readFileSync(path.join(path.dirname(fileURLToPath(import.meta.url)), 'bench_request.h'), 'utf8');
// Entries may be split over several adjacent string literals.
const joined = (lits) => [...lits.matchAll(/"([^"]*)"/g)].map((m) => m[1]).join('');
const seedMatch = header.match(/kSeedHex =\s*((?:"[0-9a-f]*"\s*)+);/);
const seed = joined(seedMatch[1]);
const transfer = Object.fromEntries(
  [...header.matchAll(/\{"(\w+)",\s*((?:"[^"]*"\s*)+)\}/g)].map((m) => [m[1], joined(m[2])]),
);

function measure(name, op) {
  let n = 0;
  const start = performance.now();
  while (n < 20 || performance.now() - start < 1000) {
    const r = op();
    if (!r.ok) {
      console.log(`${name} failed ${r.error}`);
      return;
    }
    n += 1;
  }
  console.log(`${name} ${((performance.now() - start) / n).toFixed(3)} ${n}`);
}

const { wallet } = await loadCore();
measure('keygen', () => wallet.importHexSeed(seed));
if (wallet.signTransfer) measure('sign', () => wallet.signTransfer(transfer));
else console.log('sign unavailable');
