// Argon2id with both keystore parameter sets inside the real module under node (timed through
// exportKeystore, which adds only the sealing of 51 bytes), and the module's memory after the
// strong derivation. Prints "<name> <milliseconds>" per set, then "memory <KiB before> <KiB after>".
import { loadCore, moduleMemory } from '../tests/wasm/loader.mjs';

const runs = Number(process.argv[2] ?? 3);
const { wallet, instance } = await loadCore();
const memKiB = () => moduleMemory(instance).length / 1024;
if (!wallet.create().ok) throw new Error('create failed');
const before = memKiB();
for (const [name, strong] of [['standard', false], ['strong', true]]) {
  let best = Infinity;
  for (let i = 0; i < runs; i++) {
    const t0 = performance.now();
    const r = wallet.exportKeystore('benchmark password', strong);
    const ms = performance.now() - t0;
    if (!r.ok) throw new Error(r.error);
    best = Math.min(best, ms);
  }
  console.log(`${name} ${best.toFixed(1)}`);
}
console.log(`memory ${before} ${memKiB()}`);
