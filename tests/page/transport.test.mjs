// The page's requests to the wallet server: never from a cache or through a redirect, a time
// limit, a bound on the bytes of an answer, the pace under the server's limit of requests a
// second, and one history load and one token pass at a time.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import { appParts, loadPage, settle, until } from "./lib/page.mjs";
import { tokenPage, contract, tok, OWN, SEC, DEFAULT } from "./lib/tokens.mjs";

const ADDR = "Q" + "ab".repeat(64);
const CONFIG = { chainId: 79791 };
const MB = 1024 * 1024;

// A page whose fetch is `serve(url, init)`; every request is kept with its options.
function page(serve) {
  const p = loadPage();
  p.requests = [];
  p.win.fetch = (url, init = {}) => {
    // On the page's own steady clock, which its pace keeps to.
    p.requests.push({ url: String(url), init, at: p.eval("steadyNow()") });
    return serve(String(url), init);
  };
  p.eval("applyI18n()");
  return p;
}
const ok = (body) => Promise.resolve(new Response(JSON.stringify(body)));
const rpcOk = (result) => ok({ jsonrpc: "2.0", id: 1, result });
// An answer that never comes, failing as the web view's fetch does once its signal aborts.
const never = (init) =>
  new Promise((_, reject) => init.signal?.addEventListener("abort", () => reject(new DOMException("Fetch is aborted", "AbortError"))));
// A body of `size` bytes in chunks of 64 KiB (or one that never ends), counting the chunks pulled.
function chunked(size, pulled = { n: 0 }) {
  const chunk = new Uint8Array(64 * 1024).fill(0x20);
  let left = size;
  const body = new ReadableStream({
    pull(c) {
      pulled.n++;
      if (left <= 0) return c.close();
      const n = Math.min(left, chunk.length);
      left -= n;
      c.enqueue(n === chunk.length ? chunk : chunk.slice(0, n));
    },
  });
  return new Response(body);
}
// The outcome of a promise as text, or "pending" if it has not settled by the next turn.
async function outcome(promise) {
  const mark = {};
  const r = await Promise.race([promise.then((v) => ({ v }), (e) => ({ e })), settle().then(() => mark)]);
  if (r === mark) return "pending";
  return r.e ? "failed: " + r.e.message : "value: " + JSON.stringify(r.v);
}

test("every request to the server bypasses the HTTP cache and refuses redirects", async () => {
  const p = page((url) => (url.endsWith("rpc") ? rpcOk("0x137af") : url.includes("history") ? ok({ txs: [], synced: true }) : ok(CONFIG)));
  p.eval(`state.address = ${JSON.stringify(ADDR)}; state.chainId = "79791";`);
  await p.eval("loadNetwork()");
  await p.eval("loadHistory()");
  await p.eval("rpc('vez_blockNumber')");
  const seen = p.requests.map((r) => [r.url.replace("http://127.0.0.1:47979/", "").replace(/\?.*/, ""), r.init.cache, r.init.redirect]);
  assert.deepEqual(seen, [
    ["api/config", "no-store", "error"],
    ["rpc", "no-store", "error"],
    ["api/history", "no-store", "error"],
    ["rpc", "no-store", "error"],
  ]);
});

test("a request nobody answers fails after 15 s with its kind's failure and the time-limit text", async (t) => {
  t.mock.timers.enable({ apis: ["setTimeout", "Date"] });
  const cases = [
    ["rpc", "rpc('vez_chainId')", (p) => p.pending, "failed: no answer within 15 seconds"],
    ["config", "loadNetwork()", (p) => p.$("netName").textContent, "Cannot reach node: no answer within 15 seconds"],
    ["history", "loadHistory()", (p) => p.$("histInfo").textContent, "Could not load history."],
  ];
  for (const [name, call, shown, want] of cases) {
    const p = page((url, init) => never(init));
    p.eval(`state.address = ${JSON.stringify(ADDR)}; state.chainId = "79791";`);
    const done = p.eval(call);
    p.pending = await outcome(done);
    assert.equal(p.pending, "pending", name + ": waits at first");
    t.mock.timers.tick(14999);
    assert.equal(await outcome(done), "pending", name + ": still within the limit");
    t.mock.timers.tick(1);
    p.pending = await outcome(done);
    assert.equal(shown(p), want, name);
    assert.ok(p.requests[0].init.signal.aborted, name + ": the request itself is cut off");
  }
});

test("a submission has 60 s, not 15: answered late it is sent; never answered it may have been sent", async (t) => {
  t.mock.timers.enable({ apis: ["setTimeout", "Date"] });
  const signed = { hash: "0x" + "1".repeat(64), raw: "0x02" };
  const cases = [
    ["answered after 20 s", 20000, "value: \"sent\""],
    ["never answered", null, "value: \"unsure\""],
  ];
  for (const [name, after, want] of cases) {
    const p = page((url, init) =>
      after === null ? never(init) : new Promise((r) => setTimeout(() => r(rpcOk("0x" + "1".repeat(64))), after)),
    );
    p.eval(`state.address = ${JSON.stringify(ADDR)}; state.chainId = "79791";`);
    const done = p.eval(`submit(${JSON.stringify(signed)}, { hash: ${JSON.stringify(signed.hash)}, from: state.address, to: state.address, value: "0x1", time: Date.now() })`);
    await settle();
    t.mock.timers.tick(after ?? 59999);
    if (after === null) {
      assert.equal(await outcome(done), "pending", name + ": still within its limit");
      t.mock.timers.tick(1);
    }
    assert.equal(await outcome(done), want, name);
    assert.equal(p.eval("getPending().length"), 1, name + ": the entry stays");
  }
});

test("an answer is read up to 8 MB: past that the reading stops and the request fails as cut off", async () => {
  const json = (size) => {
    const head = JSON.stringify({ jsonrpc: "2.0", id: 1, result: "0x1" });
    return head + " ".repeat(size - head.length);
  };
  const cases = [
    ["exactly the bound", () => new Response(json(8 * MB)), "value: \"0x1\""],
    ["one byte more", () => new Response(json(8 * MB + 1)), "failed: answer larger than 8 MB"],
    ["a body that never ends", () => chunked(Infinity), "failed: answer larger than 8 MB"],
  ];
  for (const [name, answer, want] of cases) {
    const p = page(async () => answer());
    const r = await p.eval("rpc('vez_chainId')").then((v) => "value: " + JSON.stringify(v), (e) => "failed: " + e.message + (e.rpcRejected ? " (refused)" : ""));
    assert.equal(r, want, name);
  }
  const pulled = { n: 0 };
  const p = page(async () => chunked(Infinity, pulled));
  await p.eval("loadNetwork()");
  assert.equal(p.$("netName").textContent, "Cannot reach node: answer larger than 8 MB");
  assert.ok(pulled.n <= 8 * 16 + 3, `chunks pulled from an endless body: ${pulled.n}`);
});

test("requests keep under the server's 10 a second, however many callers ask at once", async () => {
  const p = page(() => rpcOk("0x1"));
  const t0 = Date.now();
  const calls = Array.from({ length: 20 }, () => p.eval("rpc('vez_blockNumber')"));
  await Promise.all(calls);
  const starts = p.requests.map((r) => r.at);
  assert.equal(starts.length, 20);
  // node's timers keep whole milliseconds and may fire up to one early: here a second is 999 ms.
  for (const s of starts) {
    const inWindow = starts.filter((x) => x >= s && x < s + 999).length;
    assert.ok(inWindow <= 8, `${inWindow} requests started within one second`);
  }
  assert.ok(Date.now() - t0 < 3500, "and every one is answered");
});

test("one history load at a time: loads asked for meanwhile are not sent", async () => {
  let release;
  const gate = new Promise((r) => (release = r));
  const p = page(async (url) => (await gate, ok({ txs: [], synced: true })));
  p.eval(`state.address = ${JSON.stringify(ADDR)}; state.chainId = "79791";`);
  const first = p.eval("loadHistory()");
  for (let i = 0; i < 5; i++) p.eval("loadHistory()");
  await settle();
  assert.equal(p.requests.length, 1);
  release();
  await first;
  await p.eval("loadHistory()");
  assert.equal(p.requests.length, 2, "the next load after the first ended");
});

test("one token pass at a time; a forced pass asked for meanwhile runs once after it", async () => {
  const tp = tokenPage();
  const { node } = tp;
  const own = OWN.toLowerCase();
  node.contracts[SEC.toLowerCase()] = contract({ balances: { [own]: 1n } });
  node.contracts[DEFAULT.toLowerCase()] = contract({ balances: { [own]: 2n } });
  tp.setList([tok(), tok(DEFAULT, { symbol: "DVTT" })]);
  let release;
  const gate = new Promise((r) => (release = r));
  const slow = tp.win.fetch;
  tp.win.fetch = async (...a) => (await gate, slow(...a));
  const reads = () => node.calls.filter((c) => c.method === "vez_call").length;
  const first = tp.eval("refreshTokens(true)");
  for (let i = 0; i < 3; i++) tp.eval("refreshTokens(true)");
  tp.eval("refreshTokens(false)");
  release();
  await first;
  await until(() => reads() === 4);
  await settle();
  assert.equal(reads(), 4, "two passes of two tokens: the first and one forced after it");
});

// --- how requests wait their turn: connections, lanes, the queue's bound, a lock, a reload

// What each request that went out asked for: its JSON-RPC method or its path.
const asked = (p) => p.requests.map((r) => (r.init.body ? JSON.parse(r.init.body).method : r.url.replace(/^.*\/\/[^/]+\//, "")));
// A page call whose outcome is kept: "pending", "value: …" or "failed: …".
function track(p, code) {
  const o = { now: "pending" };
  p.eval(code).then((v) => (o.now = "value: " + JSON.stringify(v)), (e) => (o.now = "failed: " + e.message));
  return o;
}

test("no more requests run than the web view's connections, sends first, and a time limit starts when its request goes", async (t) => {
  t.mock.timers.enable({ apis: ["setTimeout", "Date"] });
  const p = page((url, init) => never(init));
  const reads = Array.from({ length: 8 }, () => track(p, "rpc('vez_blockNumber')"));
  const sends = Array.from({ length: 3 }, () => track(p, "rpc('vez_chainId', [], { lane: 'send' })"));
  await settle();
  const B = "vez_blockNumber";
  const S = "vez_chainId";
  // Reads leave two connections to the sends; the rest wait in the page, not in the web view.
  assert.deepEqual(asked(p), [B, B, B, B, S, S]);
  t.mock.timers.tick(15000);
  await settle();
  assert.deepEqual([...reads, ...sends].map((o) => o.now.startsWith("failed: no answer")), [true, true, true, true, false, false, false, false, true, true, false]);
  // Six slots of the server's second are still held: two requests go, the waiting send first.
  assert.deepEqual(asked(p).slice(6), [S, B]);
  t.mock.timers.tick(1000);
  await settle();
  assert.deepEqual(asked(p).slice(8), [B, B, B], "then reads up to their four connections");
  // The send that went out at 15 s has its own 15 s from then.
  t.mock.timers.tick(13999);
  await settle();
  assert.equal(sends[2].now, "pending");
  t.mock.timers.tick(1);
  await settle();
  assert.equal(sends[2].now, "failed: no answer within 15 seconds");
});

test("each lane's queue is bounded; a submission always waits its turn", async () => {
  const p = page((url, init) => never(init));
  const max = p.eval("SERVER_QUEUE_MAX");
  const cases = [
    ["reads", "rpc('vez_blockNumber')", 4],
    ["a send's reads", "rpc('vez_chainId', [], { lane: 'send' })", 2],
  ];
  for (const [name, call, running] of cases) {
    const all = Array.from({ length: running + max + 1 }, () => track(p, call));
    await settle();
    assert.deepEqual(all.map((o) => o.now).slice(-2), ["pending", "failed: too many requests waiting"], name);
  }
  const submission = track(p, "rpc('vez_sendRawTransaction', ['0x00'], { submission: true })");
  await settle();
  assert.equal(submission.now, "pending");
});

test("a lock drops the waiting requests of the locked session; the configuration's and a submission go out after", async (t) => {
  t.mock.timers.enable({ apis: ["setTimeout", "Date"] });
  const p = page((url, init) => never(init));
  p.eval(`state.address = ${JSON.stringify(ADDR)}; state.chainId = "79791";`);
  const send = (method) => track(p, `rpc('${method}', [], { lane: 'send' })`);
  const running = [...Array.from({ length: 4 }, () => track(p, "rpc('vez_blockNumber')")), send("vez_chainId"), send("vez_chainId")];
  const waiting = [track(p, "rpc('vez_getBalance')"), track(p, "loadHistory()"), send("vez_estimateGas")];
  const config = track(p, "fetchConfig()");
  const submission = track(p, "rpc('vez_sendRawTransaction', ['0x00'], { submission: true })");
  await settle();
  const sent = p.requests.length;
  p.eval("lockWallet()");
  await settle();
  assert.deepEqual(waiting.map((o) => o.now), ["failed: Wallet is locked.", "value: undefined", "failed: Wallet is locked."]);
  assert.deepEqual([config.now, submission.now, ...running.map((o) => o.now)], Array(8).fill("pending"));
  t.mock.timers.tick(15000);
  await settle();
  t.mock.timers.tick(1000);
  await settle();
  assert.deepEqual(asked(p).slice(sent), ["vez_sendRawTransaction", "api/config"], "only these went out after the lock");
});

test("one refresh's reads wait at a time; refreshes asked for meanwhile run once after it", async () => {
  let release;
  const gate = new Promise((r) => (release = r));
  const p = page(async (url) => {
    if (!url.endsWith("rpc")) return ok({ txs: [], synced: true });
    await gate;
    return rpcOk("0x137af");
  });
  p.eval(`state.address = ${JSON.stringify(ADDR)}; state.chainId = "79791"; state.cfg = { chainId: "79791", explorer: "" };`);
  const balances = () => asked(p).filter((m) => m === "vez_getBalance").length;
  const first = p.eval("refresh()");
  for (let i = 0; i < 5; i++) p.eval("refresh()");
  await settle();
  assert.equal(balances(), 1);
  release();
  await first;
  await until(() => balances() === 2);
  await new Promise((r) => setTimeout(r, 50));
  assert.equal(balances(), 2);
});

test("the previous document's slots hold across a reload, also when the clock was stepped between the two", async () => {
  const source = fs.readFileSync(new URL("../../web/app/62-rpc.js", import.meta.url), "utf8");
  const cases = [
    ["the clock set forward an hour", -3600 * 1000 + 500],
    ["the clock set back an hour", 3600 * 1000 + 500],
  ];
  for (const [name, offset] of cases) {
    const p = loadPage({ parts: appParts().filter((f) => f < "62") });
    p.win.sessionStorage.setItem("dvrl.serverSlots", JSON.stringify(Array(8).fill(Date.now() + offset)));
    p.eval(source);
    p.requests = [];
    p.win.fetch = (url) => (p.requests.push({ url, init: {} }), rpcOk("0x1"));
    const call = track(p, "rpc('vez_blockNumber')");
    await settle();
    assert.equal(p.requests.length, 0, name + ": waits for the old document's slots");
    await until(() => call.now === 'value: "0x1"', 3000);
  }
});
