// The core loader: the stream first, the same response's bytes on a type error, and the load
// error on the loading card.
import { test } from "node:test";
import assert from "node:assert/strict";
import { loadPage, until } from "./lib/page.mjs";

// A page whose fetch answers `status` and whose WebAssembly refuses streaming with `streamError`.
function loaderPage({ status = 200, streamError = null } = {}) {
  const page = loadPage();
  const seen = { fetches: 0, bytes: 0, ran: 0 };
  page.win.__seen = seen;
  page.eval(`
    globalThis.DvrlRunner = class { constructor() { this.importObject = {}; } run() { __seen.ran++; } };
    globalThis.fetch = async (url) => {
      if (url === "dvrl.wasm") __seen.fetches++; // the server configuration loads alongside
      const response = { ok: ${status} < 300, status: ${status},
        clone: () => response, arrayBuffer: async () => (__seen.bytes++, new ArrayBuffer(8)) };
      return response;
    };
    globalThis.WebAssembly = {
      instantiateStreaming: async () => { ${streamError ? `throw new ${streamError}("no wasm type")` : "return { instance: {} }"}; },
      instantiate: async () => ({ instance: {} }),
    };
    applyI18n();`);
  return { page, seen };
}

test("a response without the WebAssembly type loads from its bytes, fetched once", async () => {
  const cases = [
    [null, "stream", 0],
    ["TypeError", "bytes", 1],
  ];
  for (const [streamError, via, bytes] of cases) {
    const { page, seen } = loaderPage({ streamError });
    await page.eval("loadCore()");
    assert.equal(page.eval("state.coreVia"), via);
    assert.deepEqual({ ...seen }, { fetches: 1, bytes, ran: 1 });
    assert.equal(page.$("loading").textContent, "Loading the Quantum-Safe signing module…");
  }
});

test("a failed load stays on the loading card with its message", async () => {
  const cases = [
    [{ status: 404 }, "Could not load the signing module: HTTP 404"],
    [{ streamError: "RangeError" }, "Could not load the signing module: no wasm type"],
  ];
  for (const [opts, message] of cases) {
    const { page, seen } = loaderPage(opts);
    await page.eval("loadCore()");
    assert.equal(page.$("loading").textContent, message);
    assert.ok(page.visible("loading"));
    assert.equal(seen.ran, 0);
  }
  const { page } = loaderPage();
  page.eval("delete globalThis.WebAssembly");
  await page.eval("loadCore()");
  assert.equal(page.$("loading").textContent, "This browser does not support WebAssembly.");
});

test("the ready event wires the page and shows the start screen", async () => {
  const page = loadPage();
  page.eval('applyI18n(); globalThis.addEventListener("dvrl-wallet-ready", onCoreReady);');
  page.win.dispatchEvent(new page.win.Event("dvrl-wallet-ready"));
  await until(() => page.visible("vWelcome"));
  assert.ok(!page.visible("loading"));
  assert.equal(page.$("appVersion").textContent, "Dovrelaine Wallet 0.1.11");
  assert.equal(page.doc.documentElement.dataset.core, "ready");
});
