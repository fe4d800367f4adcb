// The page's scripts in a jsdom window made from web/index.html.in, with a stand-in host (the
// shell's command interface) and a stand-in core (dvrlWallet), so the page's flows run in node.
// Timers go through node's own, so node:test's mock timers drive them.
import fs from "node:fs";
import Module from "node:module";
import path from "node:path";
import vm from "node:vm";
import { fileURLToPath } from "node:url";

// Debian's jsdom and its dependencies live in /usr/share/nodejs.
process.env.NODE_PATH = ["/usr/share/nodejs", process.env.NODE_PATH].filter(Boolean).join(path.delimiter);
Module._initPaths();
const { JSDOM } = Module.createRequire(import.meta.url)("jsdom");

const web = path.join(path.dirname(fileURLToPath(import.meta.url)), "../../../web");
const read = (f) => fs.readFileSync(path.join(web, f), "utf8");
export const appParts = () => fs.readdirSync(path.join(web, "app")).filter((f) => f.endsWith(".js")).sort();

export const settle = () => new Promise((r) => setImmediate(r));

// A host that answers each command from `handlers` (a value, or a function of the arguments that
// may throw or return a promise) and records every call.
export function fakeHost(handlers = {}) {
  const calls = [];
  return {
    calls,
    handlers,
    invoke: async (cmd, args) => {
      calls.push({ cmd, args });
      const h = handlers[cmd];
      return typeof h === "function" ? h(args) : h ?? null;
    },
    count: (cmd) => calls.filter((c) => c.cmd === cmd).length,
  };
}

const ADDR_A = "Q" + "Ab".repeat(64);
export const WORDS = Array.from({ length: 34 }, (_, i) => "word" + i);

// A core that keeps one open wallet and knows keystore documents {address, pw} as JSON.
export function fakeCore() {
  const core = { open: null, calls: [], created: ADDR_A };
  const ok = (value) => ({ ok: true, value });
  const fail = (error) => ({ ok: false, error });
  const call = (name, fn) => (...args) => {
    core.calls.push(name);
    return fn(...args);
  };
  core.wallet = {
    create: call("create", () => ((core.open = core.created), ok({ address: core.open }))),
    mnemonic: call("mnemonic", () => (core.open ? ok(WORDS.join(" ")) : fail("E_LOCKED"))),
    importMnemonic: call("importMnemonic", (text) =>
      text.trim().split(/\s+/).length === 34 ? ok({ address: (core.open = ADDR_A) }) : fail("E_MNEMONIC")),
    importHexSeed: call("importHexSeed", (text) =>
      /^0x[0-9a-f]{102}$/i.test(text) ? ok({ address: (core.open = ADDR_A) }) : fail("E_SEED")),
    importKeystore: call("importKeystore", (doc, pw) => {
      let d;
      try {
        d = JSON.parse(doc);
      } catch {
        return fail("E_KEYSTORE");
      }
      if (d.pw !== pw) return fail("E_KEYSTORE");
      core.open = d.checksum ?? d.address;
      return ok({ address: core.open });
    }),
    exportKeystore: call("exportKeystore", (pw, strong) => {
      if (!core.open) return fail("E_LOCKED");
      if (pw.length < 8) return fail("E_PW_SHORT");
      core.lastStrong = strong;
      return ok(JSON.stringify({ address: core.open.toLowerCase(), checksum: core.open, pw }));
    }),
    lock: call("lock", () => ((core.open = null), ok(null))),
  };
  return core;
}

export const keystoreOf = (address, pw) => JSON.stringify({ address: address.toLowerCase(), checksum: address, pw });

// Loads the page. `parts` limits the application parts loaded (the start part is never loaded:
// tests call what it calls). Returns the window, the host, the core and an `eval` in the page.
export function loadPage({ host = fakeHost(), core = fakeCore(), desktop = true, parts, apiBase = "http://127.0.0.1:47979/" } = {}) {
  const html = read("index.html.in");
  const dom = new JSDOM(html, { runScripts: "outside-only", url: "http://localhost/index.html" /* jsdom keeps storage only for http(s) */ });
  const win = dom.window;
  // Unreferenced: a page's 15-minute timer must not keep the test process alive. The short
  // ones (the request pacer's) are what a test waits for.
  const unref = (h) => (h && typeof h.unref === "function" && h.unref(), h);
  win.setTimeout = (fn, ms, ...a) => (ms > 1000 ? unref(setTimeout(fn, ms, ...a)) : setTimeout(fn, ms, ...a));
  win.clearTimeout = (h) => clearTimeout(h);
  win.setInterval = (...a) => unref(setInterval(...a));
  win.clearInterval = (h) => clearInterval(h);
  win.TextDecoder = TextDecoder; // the web view has one; jsdom does not
  if (desktop) {
    win.DVRL_DESKTOP = Object.freeze({
      apiBase,
      chains: Object.freeze({ "79791": "Testnet", "79793": "Testnet v2" }),
      version: "0.1.11",
      downloadUrl: "https://dovrelaine.example/download",
    });
    win.__DVRL_SHELL__ = { invoke: host.invoke };
  }
  win.dvrlWallet = core.wallet;
  // Scripts, not eval: their top-level declarations are shared as the page's are.
  const ctx = dom.getInternalVMContext();
  const run = (code, filename) => new vm.Script(code, { filename }).runInContext(ctx);
  run(read("i18n.js"), "i18n.js");
  run(read("platform.js"), "platform.js");
  for (const p of parts ?? appParts()) if (!p.startsWith("90-")) run(read("app/" + p), p);
  const page = { win, host, core, doc: win.document, eval: (code) => run(code, "test"), $: (id) => win.document.getElementById(id) };
  page.visible = (id) => !page.$(id).classList.contains("hidden");
  page.click = (id) => page.$(id).dispatchEvent(new win.MouseEvent("click", { bubbles: true }));
  page.key = (id, key) => page.$(id).dispatchEvent(new win.KeyboardEvent("keydown", { key, bubbles: true }));
  return page;
}

// The words a phrase list shows: each item's generated content, read from the style sheets the page
// adopted (jsdom computes no generated content).
export function shownWords(page, list) {
  const rules = (page.doc.adoptedStyleSheets || []).flatMap((s) => [...s.cssRules]);
  return [...list.children].map((li, i) => {
    const sel = `ol[data-phrase="${list.dataset.phrase}"] > li:nth-child(${i + 1})::after`;
    const rule = rules.find((r) => r.selectorText === sel);
    return rule ? JSON.parse(rule.style.content) : null;
  });
}

// Waits (real time) until fn() is truthy.
export async function until(fn, ms = 2000) {
  const end = Date.now() + ms;
  while (!fn()) {
    if (Date.now() > end) throw new Error("timed out: " + fn);
    await new Promise((r) => setTimeout(r, 5));
  }
}
