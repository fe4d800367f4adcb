// The page's white space against the core's, code point by code point: the page (in jsdom, with
// the real module as its core) trims an address and reads an amount exactly where the core does.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { loadCore } from './loader.mjs';
import { loadPage } from '../page/lib/page.mjs';

let w;
let page;
before(async () => {
  w = (await loadCore()).wallet;
  page = loadPage({ core: { wallet: w } });
});

test('every code point of the BMP is white space to the page exactly when it is to the core', () => {
  const address = 'Q' + 'ab'.repeat(64);
  assert.equal(w.validAddress(address).value, true);
  const trimAddress = page.eval('trimAddress');
  const parseAmount = page.eval('parseAmount');
  const differ = [];
  for (let cp = 0; cp <= 0xffff; cp++) {
    if (cp >= 0xd800 && cp <= 0xdfff) continue; // no code point on its own
    const c = String.fromCharCode(cp);
    // The core trims around an address and an amount; the page trims addresses and drops white
    // space anywhere in an amount.
    const core = w.validAddress(c + address + c).value === true;
    const trims = trimAddress(c + address + c) === address;
    let reads = null;
    try {
      reads = parseAmount(c + '1' + c);
    } catch {
      // refused
    }
    const r = w.toPlanck(c + '1' + c);
    const coreReads = r.ok ? BigInt(r.value) : null;
    if (core !== trims || coreReads !== reads) differ.push(cp.toString(16));
  }
  assert.deepEqual(differ, []);
});
