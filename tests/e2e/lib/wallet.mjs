// Driving the wallet's own screens in the real window: page helpers over a launched app
// (lib/app.mjs), real keyboard input through WebDriver actions, and creating or importing a wallet
// through the views a user goes through.
import { launchApp } from "./app.mjs";
import { waitFor } from "./webdriver.mjs";

// WebDriver's key codes for the keys the tests press.
export const KEY = { Tab: "\uE004", Enter: "\uE007", Escape: "\uE00C", Shift: "\uE008" };

export function pageHelpers(app) {
  const s = app.session;
  const h = {
    exec: (script, args) => s.execute(script, args),
    click: async (css) => s.click(await s.find(css)),
    visible: (id) => s.execute("const e = document.getElementById(arguments[0]); return !!e && !e.classList.contains('hidden')", [id]),
    text: (id) => s.execute("return document.getElementById(arguments[0]).textContent", [id]),
    setValue: (css, value) => s.execute("document.querySelector(arguments[0]).value = arguments[1]", [css, value]),
    until: (fn, message, timeout = 60000) => waitFor(fn, { timeout, message }),
    shown: (id, timeout) => h.until(() => h.visible(id), `${id} to show`, timeout),
    // The id (or tag) of the focused element.
    focused: () => s.execute("const a = document.activeElement; return a ? a.id || a.tagName : null"),
    // Presses keys in order, as a user at the keyboard; a [KEY.Shift, KEY.Tab] pair is one chord.
    async press(...keys) {
      const actions = [];
      for (const k of keys) {
        const chord = Array.isArray(k) ? k : [k];
        for (const c of chord) actions.push({ type: "keyDown", value: c });
        for (const c of [...chord].reverse()) actions.push({ type: "keyUp", value: c });
      }
      await s.cmd("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions }] });
    },
    // Types text into the focused element.
    async type(text) {
      const actions = [];
      for (const c of text) actions.push({ type: "keyDown", value: c }, { type: "keyUp", value: c });
      await s.cmd("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions }] });
    },
  };
  return h;
}

export async function coreReady(app) {
  const h = pageHelpers(app);
  await h.until(() => h.exec("return document.documentElement.dataset.core === 'ready'"), "the core to load");
}

// The program started, its page's core ready, and the page helpers over it.
export async function openWallet(opts) {
  const app = await launchApp(opts);
  await app.ready();
  await coreReady(app);
  return { app, h: pageHelpers(app) };
}

// The old document stays ready until it unloads, so the wait is for one without the old one's mark.
export async function reloadPage(app) {
  const h = pageHelpers(app);
  await h.exec("window.__beforeReload = true; location.reload()");
  await h.until(
    () => h.exec("return !window.__beforeReload && document.readyState === 'complete' && document.documentElement.dataset.core === 'ready'"),
    "the page to reload",
  );
}

// The words of a phrase list as the window shows them: each item's generated content, since the
// words are not text of the page.
export function shownWords(app, listCss) {
  return app.session.execute(
    `return [...document.querySelectorAll(arguments[0] + " > li")].map((li) => {
       const c = getComputedStyle(li, "::after").content;
       return c.startsWith('"') ? JSON.parse(c) : "";
     })`,
    [listCss],
  );
}

// Stores the wallet that the password view shows under `password` and waits for the main view.
async function savePassword(h, password) {
  await h.setValue("#pw1", password);
  await h.setValue("#pw2", password);
  await h.click("#btnSavePw");
  await h.shown("vMain");
}

// Creates a new wallet from the welcome view; resolves with its address and phrase.
export async function createWallet(app, password) {
  const h = pageHelpers(app);
  await h.shown("vWelcome");
  await h.click("#btnCreate");
  await h.shown("vCreate");
  const words = await shownWords(app, "#words");
  await h.click("#savedWords");
  await h.click("#btnWordsNext");
  await h.shown("vPassword");
  const address = await h.text("pwAddr");
  await savePassword(h, password);
  return { address, words };
}

// Imports a wallet from its 102-digit hex seed and stores it; resolves with its address.
export async function importSeed(app, seed, password) {
  const h = pageHelpers(app);
  await h.shown("vWelcome");
  await h.click("#btnImportExisting");
  await h.shown("vImport");
  await h.click('.tab[data-pane="tSeed"]');
  await h.setValue("#inSeed", seed);
  await h.click("#btnImport");
  await h.shown("vPassword");
  const address = await h.text("pwAddr");
  if (password !== undefined) await savePassword(h, password);
  return address;
}

// The address of a hex seed, read from the password view without storing anything.
export async function addressOfSeed(app, seed) {
  const address = await importSeed(app, seed);
  await reloadPage(app);
  return address;
}
