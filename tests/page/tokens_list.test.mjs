// The stored token list: the entry rules, the per-chain key and defaults, the limit and the cache.
import { test } from "node:test";
import assert from "node:assert/strict";
import { loadPage, fakeCore } from "./lib/page.mjs";

const DEFAULT =
  "Q4CB9CB2332Ac86881eaB6d38F61ce8CCc545873DB56646295b43B8D35265fdDb141AEBC2896B0713F843CA5995B547aF62de35dfB9E750e963AeD991F3e5220a";
const lower = (a) => "Q" + a.slice(1).toLowerCase();
const addr = (i) => "Q" + i.toString(16).padStart(2, "0").repeat(64);
const entry = (i, over = {}) => ({ address: addr(i), symbol: "T" + i, name: "Token " + i, decimals: 6, ...over });

// The fake core with the address check the list relies on, counting its calls.
function tokenPage(chainId = "79791") {
  const core = fakeCore();
  core.validCalls = 0;
  core.wallet.validAddress = (a) => {
    core.validCalls += 1;
    return { ok: true, value: typeof a === "string" && /^Q[0-9a-fA-F]{128}$/.test(a.trim()) };
  };
  const page = loadPage({ core });
  page.eval(`state.chainId = ${JSON.stringify(chainId)}`);
  page.store = (v) => page.win.localStorage.setItem("dvrl.tokens." + page.eval("state.chainId"), v);
  page.tokens = () => JSON.parse(JSON.stringify(page.eval("getTokens()")));
  return page;
}

test("validToken: each rule in turn", () => {
  const page = tokenPage();
  const valid = (v) => page.win.validToken(v);
  const cases = [
    ["a good entry", entry(1), true],
    ["the default entry", { address: DEFAULT, symbol: "DVTT", name: "DvrlTestToken", decimals: 18 }, true],
    ["address in lower case", entry(1, { address: lower(DEFAULT) }), true],
    ["empty name", entry(1, { name: "" }), true],
    ["name of 32 units", entry(1, { name: "n".repeat(32) }), true],
    ["decimals 0", entry(1, { decimals: 0 }), true],
    ["decimals 36", entry(1, { decimals: 36 }), true],
    ["symbol of 11 with . _ -", entry(1, { symbol: "a.b_c-12345" }), true],
    ["symbol DVRL2", entry(1, { symbol: "DVRL2" }), true],
    ["null", null, false],
    ["a text", "token", false],
    ["an array", [entry(1)], false],
    ["address missing", entry(1, { address: undefined }), false],
    ["address not text", entry(1, { address: 7 }), false],
    ["address of 127 digits", entry(1, { address: addr(1).slice(0, 128) }), false],
    ["address with 0x", entry(1, { address: "0x" + addr(1).slice(1) }), false],
    ["symbol missing", entry(1, { symbol: undefined }), false],
    ["symbol empty", entry(1, { symbol: "" }), false],
    ["symbol of 12", entry(1, { symbol: "ABCDEFGHIJKL" }), false],
    ["symbol with a space", entry(1, { symbol: "A B" }), false],
    ["symbol dvrl", entry(1, { symbol: "dvrl" }), false],
    ["symbol DvRl", entry(1, { symbol: "DvRl" }), false],
    ["name missing", entry(1, { name: undefined }), false],
    ["name not text", entry(1, { name: 5 }), false],
    ["name of 33", entry(1, { name: "n".repeat(33) }), false],
    ["name with U+200E", entry(1, { name: "a\u200eb" }), false],
    ["name with U+FEFF", entry(1, { name: "\ufeffab" }), false],
    ["name with a newline", entry(1, { name: "a\nb" }), false],
    ["name with U+202E", entry(1, { name: "a\u202eb" }), false],
    ["name with U+00AD", entry(1, { name: "a\u00adb" }), false],
    ["name with U+3164", entry(1, { name: "\u3164" }), false],
    ["name with U+FE0F", entry(1, { name: "a\ufe0f" }), false],
    ["name with U+0085", entry(1, { name: "a\u0085" }), false],
    ["decimals 37", entry(1, { decimals: 37 }), false],
    ["decimals -1", entry(1, { decimals: -1 }), false],
    ["decimals 1.5", entry(1, { decimals: 1.5 }), false],
    ["decimals as text", entry(1, { decimals: "18" }), false],
    ["decimals missing", entry(1, { decimals: undefined }), false],
  ];
  for (const [what, value, want] of cases) assert.equal(valid(value), want, what);
});

test("getTokens: what each stored text gives", () => {
  const twelve = Array.from({ length: 12 }, (_, i) => entry(i));
  const cases = [
    // [what, chain, stored text or null for absent, expected addresses]
    ["absent on 79791: the default", "79791", null, [DEFAULT]],
    ["absent on 79793: none", "79793", null, []],
    ["an empty array: none, the default stays away", "79791", "[]", []],
    ["{}: the default", "79791", "{}", [DEFAULT]],
    ["null: the default", "79791", "null", [DEFAULT]],
    ["a number: the default", "79791", "5", [DEFAULT]],
    ["not JSON: the default", "79791", "[{", [DEFAULT]],
    ["not JSON on 79793: none", "79793", "nope", []],
    ["12 valid: the first 10", "79791", JSON.stringify(twelve), twelve.slice(0, 10).map((e) => e.address)],
    [
      "dropped entries move up and do not count towards the limit",
      "79791",
      JSON.stringify([
        entry(1, { decimals: 37 }),
        entry(2, { decimals: "18" }),
        entry(3, { symbol: "dvrl" }),
        entry(4, { name: "n".repeat(33) }),
        entry(5, { name: "a\u200e" }),
        entry(6, { name: "\ufeff" }),
        null,
        "x",
        ...twelve,
      ]),
      twelve.slice(0, 10).map((e) => e.address),
    ],
  ];
  for (const [what, chain, raw, want] of cases) {
    const page = tokenPage(chain);
    if (raw !== null) page.store(raw);
    assert.deepEqual(page.tokens().map((e) => e.address), want, what);
  }
});

test("getTokens: empty without a chain id, and lists are per chain", () => {
  const page = tokenPage(null);
  assert.deepEqual(page.tokens(), []);
  page.win.localStorage.setItem("dvrl.tokens.79793", JSON.stringify([entry(3)]));
  page.eval('state.chainId = "79793"');
  assert.deepEqual(page.tokens(), [entry(3)]);
  page.eval('state.chainId = "79791"');
  assert.deepEqual(page.tokens().map((e) => e.symbol), ["DVTT"]);
});

test("getTokens cache: the same text is parsed once, a changed text is seen at once", () => {
  const page = tokenPage();
  page.store(JSON.stringify([entry(1), entry(2)]));
  const first = page.eval("getTokens()");
  const checks = page.core.validCalls;
  assert.equal(checks, 2);
  assert.equal(page.eval("getTokens()"), first, "an unchanged text gives the same list");
  assert.equal(page.core.validCalls, checks, "and checks nothing again");
  assert.ok(Object.isFrozen(first) && Object.isFrozen(first[0]), "the shared list cannot be changed by a caller");

  page.store(JSON.stringify([entry(2)]));
  assert.deepEqual(page.tokens(), [entry(2)], "an edit by hand is seen by the next call");
  page.win.localStorage.removeItem("dvrl.tokens.79791");
  assert.deepEqual(page.tokens().map((e) => e.symbol), ["DVTT"], "removing the key brings the defaults");
  page.eval('state.chainId = "79793"');
  assert.deepEqual(page.tokens(), [], "another chain's key is not served from the cache");
});

test("setTokens stores at most 10 as they are; findToken ignores letter case", () => {
  const page = tokenPage();
  const list = Array.from({ length: 12 }, (_, i) => entry(i, i === 0 ? { extra: 1 } : {}));
  page.win.setTokens(list);
  const stored = JSON.parse(page.win.localStorage.getItem("dvrl.tokens.79791"));
  assert.equal(stored.length, 10);
  assert.deepEqual(stored[0], entry(0, { extra: 1 }), "extra fields are kept");
  assert.deepEqual(Object.keys(stored[1]), ["address", "symbol", "name", "decimals"]);

  page.win.setTokens([]);
  assert.equal(page.win.findToken(DEFAULT), undefined, "a stored empty list keeps the default away");
  page.win.localStorage.removeItem("dvrl.tokens.79791");
  assert.equal(page.win.findToken(lower(DEFAULT)).symbol, "DVTT");
  assert.equal(page.win.findToken(DEFAULT.toUpperCase()).symbol, "DVTT");
  assert.equal(page.win.findToken(addr(9)), undefined);
  assert.equal(page.win.findToken(undefined), undefined);
});

test("getTokens: an address stored with white space around it is the address the core reads", () => {
  const page = tokenPage();
  page.store(JSON.stringify([entry(1, { address: "  " + addr(1) + "\n", extra: 1 }), entry(2)]));
  const list = page.tokens();
  assert.deepEqual(list, [entry(1, { extra: 1 }), entry(2)]);
  assert.deepEqual(Object.keys(list[0]), ["address", "symbol", "name", "decimals", "extra"]);
  assert.equal(page.win.findToken(lower(addr(1))).symbol, "T1");
});
