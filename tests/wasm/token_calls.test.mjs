// Token calls and call decoding through the real module, called as the page calls them.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { loadCore } from './loader.mjs';
import { keccak256, toHex } from './keccak.mjs';

const CALLS = [
  'create', 'importMnemonic', 'importHexSeed', 'importKeystore', 'exportKeystore', 'mnemonic',
  'lock', 'validAddress', 'toPlanck', 'signTransfer', 'signCall', 'decodeCall', 'tokenData',
  'tokenResult',
];

let core;
let w;
before(async () => {
  core = await loadCore();
  w = core.wallet;
});

const ok = (value) => ({ ok: true, value });
const fail = (error) => ({ ok: false, error });
// One 64-byte word holding a number (given in hex digits).
const word = (hex) => hex.padStart(128, '0');
const selectorOf = (sig) => toHex(keccak256(new TextEncoder().encode(sig)).slice(0, 4));
const hexOf = (bytes) => toHex(bytes);
// A string result: offset word, length word, the bytes padded to whole words.
function stringResult(bytes) {
  const b = typeof bytes === 'string' ? new TextEncoder().encode(bytes) : bytes;
  const body = hexOf(b);
  return '0x' + word('40') + word(b.length.toString(16)) + body.padEnd(Math.ceil(body.length / 128) * 128, '0');
}

const ownerDigits = Array.from({ length: 64 }, (_, i) => i.toString(16).padStart(2, '0')).join('');
const ownerChecksummed =
  'Q000102030405060708090a0B0C0D0e0f101112131415161718191A1B1C1D1e1F202122232425262728292a2B2c2d2E' +
  '2f303132333435363738393A3B3C3d3e3f';

test('dvrlWallet holds exactly the fourteen functions, and the ready event came after all of them', async () => {
  await new Promise((r) => setTimeout(r, 20));
  assert.equal(core.events, 1);
  assert.deepEqual([...core.seenAtReady].sort(), [...CALLS].sort());
  assert.deepEqual(Object.keys(w).sort(), [...CALLS].sort());
  for (const name of CALLS) assert.equal(typeof w[name], 'function', name);
});

test('tokenData: selectors and call data in 64-byte words', () => {
  const cases = [
    [['decimals'], '0x313ce567'],
    [['name'], '0x06fdde03'],
    [['symbol'], '0x' + selectorOf('symbol()')],
    [['balanceOf', ownerChecksummed], '0x70a08231' + ownerDigits],
    [['balanceOf', ' Q' + ownerDigits.toUpperCase() + '\n'], '0x70a08231' + ownerDigits],
    [['transfer', '  ' + ownerChecksummed + '  ', '1'], '0xa9059cbb' + ownerDigits + word('1')],
    [['transfer', ownerChecksummed, '+7'], '0xa9059cbb' + ownerDigits + word('7')],
    [['transfer', ownerChecksummed, '007'], '0xa9059cbb' + ownerDigits + word('7')],
    [['transfer', ownerChecksummed, (2n ** 256n - 1n).toString()], '0xa9059cbb' + ownerDigits + word('f'.repeat(64))],
  ];
  for (const [args, want] of cases) assert.deepEqual(w.tokenData(...args), ok(want), args.join(','));
  assert.equal(w.tokenData('balanceOf', ownerChecksummed).value.length, 138);
  assert.equal(w.tokenData('transfer', ownerChecksummed, '1').value.length, 266);
  // The selectors are Keccak-256 of the signatures.
  assert.equal(selectorOf('decimals()'), '313ce567');
  assert.equal(selectorOf('balanceOf(address)'), '70a08231');
  assert.equal(selectorOf('transfer(address,uint256)'), 'a9059cbb');
});

test('tokenData refusals', () => {
  const cases = [
    [[], 'E_TX_PARAMS'],
    [['Decimals'], 'E_TX_PARAMS'],
    [['balanceOf'], 'E_TX_PARAMS'],
    [['decimals', 'extra'], 'E_TX_PARAMS'],
    [['transfer', ownerChecksummed], 'E_TX_PARAMS'],
    [[undefined], 'E_TX_PARAMS'],
    [['balanceOf', 'Q' + ownerDigits.slice(1)], 'E_TO'],
    [['balanceOf', '0x' + ownerDigits], 'E_TO'],
    [['balanceOf', {}], 'E_TO'],
    [['transfer', 'Qnope', '1.5'], 'E_TO'],
    [['transfer', ownerChecksummed, 5], 'E_AMOUNT'],
    [['transfer', ownerChecksummed, (2n ** 256n).toString()], 'E_AMOUNT'],
  ];
  for (const amount of ['0', '-5', '1.5', '1e3', ' 7', '7 ', '', '1,000', '-0']) {
    cases.push([['transfer', ownerChecksummed, amount], 'E_AMOUNT']);
  }
  for (const [args, code] of cases) assert.deepEqual(w.tokenData(...args), fail(code), JSON.stringify(args));
});

test('tokenResult: decimals, balances, transfer outcomes and data bounds', () => {
  const cases = [
    ['decimals', '0x' + word('24'), ok(36)],
    ['decimals', '0x' + word('25'), fail('E_TOKEN_DATA')],
    ['decimals', '0x' + word('12c'), fail('E_TOKEN_DATA')],
    ['balanceOf', '0x' + word('de0b6b3a7640000'), ok('1000000000000000000')],
    ['balanceOf', ' 0x' + word('0') + ' ', ok('0')],
    ['balanceOf', '0x', fail('E_TOKEN_DATA')],
    ['balanceOf', '', fail('E_TOKEN_DATA')],
    // 32-byte words of other chains are refused.
    ['balanceOf', '0x' + '0'.repeat(63) + '1', fail('E_TOKEN_DATA')],
    ['decimals', '0x' + '0'.repeat(62) + '12', fail('E_TOKEN_DATA')],
    ['transfer', '0x' + '0'.repeat(63) + '1', fail('E_TOKEN_DATA')],
    ['transfer', '0x' + word('1'), ok(true)],
    ['transfer', '0x' + word('0'), ok(false)],
    ['transfer', '0x' + word('2'), fail('E_TOKEN_DATA')],
    ['transfer', '0x01' + word('1').slice(2), fail('E_TOKEN_DATA')],
    ['symbol', '0x' + word('80'), fail('E_TOKEN_DATA')],
    ['allowance', '0xzz', fail('E_TOKEN_DATA')],
    ['allowance', '0x', fail('E_TX_PARAMS')],
  ];
  for (const [kind, data, want] of cases) assert.deepEqual(w.tokenResult(kind, data), want, kind + ' ' + data);
  assert.deepEqual(w.tokenResult('decimals'), fail('E_TX_PARAMS'));
  assert.deepEqual(w.tokenResult('decimals', '0x', 'x'), fail('E_TX_PARAMS'));

  const full = '0x' + word('5') + '00'.repeat(4096 - 64);
  assert.equal(full.length, 8194);
  assert.deepEqual(w.tokenResult('balanceOf', full), ok('5'));
  assert.deepEqual(w.tokenResult('balanceOf', full + '00'), fail('E_TOKEN_DATA'));
});

test('tokenResult: symbols', () => {
  for (const s of ['DVRL2', 'a.b_c-1', 'ABCDEFGHIJK', 'ABC']) assert.deepEqual(w.tokenResult('symbol', stringResult(s)), ok(s));
  for (const s of ['DVRL', 'dvrl', 'dVrL', '', 'AB C', 'ABCDEFGHIJKL', 'ÄBC', 'A\u0000']) {
    assert.deepEqual(w.tokenResult('symbol', stringResult(s)), fail('E_TOKEN_SYMBOL'), JSON.stringify(s));
  }
});

test('tokenResult: names are filtered, cut at 32 bytes and trimmed', () => {
  const cases = [
    ['a'.repeat(40), 'a'.repeat(32)],
    ['  My\u200bToken  ', 'MyToken'],
    ['\u0001\u0002\u0003\t\n\u007f', ''],
    ['\u0301\u0302\ufe0f', ''],                        // marks only
    ['\ue000\uf8ff\u{f0000}', ''],                     // private use only
    ['\u200e\u202e\ufeff\u2060', ''],                  // format only
    ['\u3164\uffa0\u115f\u1160', ''],                  // Hangul fillers
    ['Gold\u00a0Coin\u2028', 'GoldCoin'],
    ['日本 €', '日本 €'],
    ['b'.repeat(31) + 'é' + 'cd', 'b'.repeat(31)],
    ['b'.repeat(30) + 'é' + 'cd', 'b'.repeat(30) + 'é'],
    ['b'.repeat(29) + '😀', 'b'.repeat(29)],
    ['b'.repeat(28) + '😀', 'b'.repeat(28) + '😀'],
    ['c'.repeat(31) + ' d', 'c'.repeat(31)],
  ];
  for (const [name, want] of cases) assert.deepEqual(w.tokenResult('name', stringResult(name)), ok(want), JSON.stringify(name));
  // Invalid UTF-8 and a literal replacement character are dropped.
  const bytes = Uint8Array.from([0x41, 0xff, 0xc3, 0x28, 0x42, 0xed, 0xa0, 0x80, 0xef, 0xbf, 0xbd, 0x43]);
  assert.deepEqual(w.tokenResult('name', stringResult(bytes)), ok('A(BC'));
});

const transferData = '0xa9059cbb' + ownerDigits + word('3e8');

test('decodeCall: each known call', () => {
  const ff = 'f'.repeat(128);
  const ffText = w.decodeCall('0x095ea7b3' + ff + word('1')).value.args[0].value;
  assert.equal(ffText.length, 129);
  const cases = [
    [transferData, 'transfer', 'transfer(address,uint256)',
      [['to', 'address', ownerChecksummed], ['amount', 'uint256', '1000']]],
    ['0x095ea7b3' + ff + word('1'), 'approve', 'approve(address,uint256)',
      [['spender', 'address', ffText], ['amount', 'uint256', '1']]],
    ['0x23b872dd' + ownerDigits + ff + word('0'), 'transferFrom', 'transferFrom(address,address,uint256)',
      [['from', 'address', ownerChecksummed], ['to', 'address', ffText], ['amount', 'uint256', '0']]],
    ['0x39509351' + ownerDigits + word('a'), 'increaseAllowance', 'increaseAllowance(address,uint256)',
      [['spender', 'address', ownerChecksummed], ['addedValue', 'uint256', '10']]],
    ['0xa22cb465' + ownerDigits + word('0'), 'setApprovalForAll', 'setApprovalForAll(address,bool)',
      [['operator', 'address', ownerChecksummed], ['approved', 'bool', 'false']]],
  ];
  for (const [data, name, signature, args] of cases) {
    assert.equal(selectorOf(signature), data.slice(2, 10));
    assert.deepEqual(w.decodeCall(data), ok({
      selector: data.slice(0, 10), name, signature,
      args: args.map(([n, type, value]) => ({ name: n, type, value })),
      truncated: false, source: 'builtin',
    }), name);
  }
});

const none = (selector) => ok({ selector, name: '', signature: '', args: [], truncated: false, source: 'none' });
const labelAbi = JSON.stringify([{ type: 'function', name: 'setLabel', inputs: [{ name: 'label', type: 'string' }] }]);
const labelSel = '0x' + selectorOf('setLabel(string)');
const hello = stringResult('hello').slice(2);

test('decodeCall: undescribed data, unknown selectors and the caller\'s interface text', () => {
  assert.deepEqual(w.decodeCall('0x'), none(''));
  assert.deepEqual(w.decodeCall(transferData + '00'), none('0xa9059cbb'));
  assert.deepEqual(w.decodeCall(transferData + '00', labelAbi), none('0xa9059cbb'));
  assert.deepEqual(w.decodeCall('0xa9059cbb' + '11'.repeat(32) + '00'.repeat(32)), none('0xa9059cbb'));

  assert.deepEqual(w.decodeCall(labelSel + hello), none(labelSel));
  assert.deepEqual(w.decodeCall(labelSel + hello, labelAbi), ok({
    selector: labelSel, name: 'setLabel', signature: 'setLabel(string)',
    args: [{ name: 'label', type: 'string', value: '"hello"' }], truncated: false, source: 'site',
  }));
  // An ignored member of nested lists: six levels in all are read, seven are refused unparsed.
  const nested = (note) => JSON.stringify([{ type: 'function', name: 'setLabel', inputs: [{ name: 'label', note, type: 'string' }] }]);
  assert.equal(w.decodeCall(labelSel + hello, nested([[]])).value.source, 'site');
  const ignored = [
    ['hyphen in an input name', labelAbi.replace('"label"', '"la-bel"')],
    ['seven levels', nested([[[]]])],
    ['too big', labelAbi + ' '.repeat(65537 - labelAbi.length)],
    ['empty', ''],
    ['not a text', 42],
    ['malformed', '[{'],
  ];
  assert.equal(ignored[2][1].length, 65537);
  for (const [why, text] of ignored) assert.deepEqual(w.decodeCall(labelSel + hello, text), none(labelSel), why);
  assert.equal(w.decodeCall(labelSel + hello, labelAbi + ' '.repeat(65536 - labelAbi.length)).value.source, 'site');
  // A method name must be an identifier, even when the data carries its selector.
  const hyphenSel = '0x' + selectorOf('set-Label(string)');
  assert.deepEqual(w.decodeCall(hyphenSel + hello, labelAbi.replace('setLabel', 'set-Label')), none(hyphenSel));

  // A 400-character string shows the quote and 299 characters, then the cut mark.
  const long = 'x'.repeat(400);
  const d = w.decodeCall(labelSel + stringResult(long).slice(2), labelAbi).value;
  assert.equal(d.truncated, true);
  assert.equal(d.args[0].value, '"' + 'x'.repeat(299) + '…');
});

test('decodeCall: oversized data, malformed hex, missing argument', () => {
  const max = '0xdeadbeef' + '00'.repeat(49152 - 4);
  assert.deepEqual(w.decodeCall(max), none('0xdeadbeef'));
  assert.deepEqual(w.decodeCall(max + '00'), fail('E_DATA_BIG'));
  for (const bad of ['0xzz', '0x123', 'a9059cbb', '', undefined, null]) {
    assert.deepEqual(w.decodeCall(bad), fail('E_TX_PARAMS: data'), String(bad));
  }
  const missing = w.decodeCall();
  assert.equal(missing.ok, false);
  assert.doesNotMatch(missing.error, /^E_/);
});
