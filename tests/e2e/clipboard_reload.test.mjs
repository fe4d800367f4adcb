// A copied recovery phrase and the page that copied it going away: the page's 60-second timer
// goes with its document, so the host takes the phrase back itself when the document is replaced
// or its web process ends. Real X input (xdotool) for the context menu, CLIPBOARD read by a second
// X client (xclip).
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { webProcesses } from "./lib/app.mjs";
import { createWallet, openWallet } from "./lib/wallet.mjs";
import { waitFor } from "./lib/webdriver.mjs";
import { mainWindows, otherWindows as mappedOtherThan } from "./lib/x11.mjs";
import { xInput } from "./lib/xinput.mjs";

const PASSWORD = "correct horse 42";
const MARK = "mark of another program";
// Well under the page's own 60 s: only the host can have cleared the clipboard by then.
const CLEARED_WITHIN = 20000;
let app;
let h;
let x;
let win;
let unlockAddress; // the unlock view's address and a point on it, as the start screen shows it
let unlockAt;
let sessionLost = false;

before(async () => {
  ({ app, h } = await openWallet());
  [{ id: win }] = await mainWindows(app.env);
  x = xInput(app, h, win);
  await createWallet(app, PASSWORD);
});
after(async () => {
  // The driver ends its session with the page's process, and the program is no longer told to
  // end: it is stopped.
  if (sessionLost) process.kill(app.pid, "SIGTERM");
  await app?.close();
});

const clipboard = () => x.xclip("clipboard");

// Copies the phrase with the phrase dialog's button, then closes the dialog with Done.
async function copyPhrase() {
  await x.offerElsewhere("clipboard", MARK);
  await h.click("#btnShowWords");
  await h.shown("modal");
  await h.setValue("#mBody input", PASSWORD);
  await h.click("#mOk");
  await waitFor(async () => (await h.text("mTitle")) === "Recovery phrase", { message: "the phrase dialog" });
  await h.click("#mBody button");
  await waitFor(() => clipboard()?.split(" ").length === 34, { timeout: 10000, message: "the copied phrase" });
  await h.click("#mOk");
}

// The mapped top-level windows other than the main window: a context menu is one.
const otherWindows = () => mappedOtherThan(win, app.env);

const markDocument = () => h.exec("window.__sameDocument = true");
const sameDocument = () => h.exec("return window.__sameDocument === true");
const backAtUnlock = () =>
  h.exec("return !window.__sameDocument && document.documentElement.dataset.core === 'ready' && !document.getElementById('vUnlock').classList.contains('hidden')");

async function unlock() {
  await h.setValue("#unlockPw", PASSWORD);
  await h.click("#btnUnlock");
  await h.shown("vMain");
}

test("the context menu offers no reload: a right-click beside the fields opens none; a field keeps its menu", async () => {
  await copyPhrase();
  await markDocument();
  const right = async (css) => x.xdotool(...(await x.at(css)), "click", "3");

  // A text field's menu of editing items still opens.
  await right("#sendTo");
  await waitFor(() => otherWindows().length > 0, { timeout: 20000, message: "the field's context menu" });
  x.xdotool("key", "Escape");
  await waitFor(() => otherWindows().length === 0, { timeout: 20000, message: "the field's menu to close" });

  // Beside the fields there is nothing left to offer. Had a menu opened, it would have the keys:
  // Down picks its first usable item, Reload, and Return chooses it.
  await h.exec(`window.__menus = 0; addEventListener("contextmenu", () => window.__menus++);`);
  await right("footer");
  await waitFor(() => h.exec("return window.__menus === 1"), { timeout: 20000, message: "the right-click" });
  await x.hostCaughtUp();
  assert.deepEqual(otherWindows(), [], "a context menu opened on the footer");
  await x.input("sentinel", 1, "key", "--delay", "60", "Down", "Return", "Shift_R");
  assert.ok(await sameDocument(), "the page was reloaded");
  assert.ok(await h.visible("vMain"), "the wallet is still open");
});

test("a document that replaces the page takes the copied phrase off the clipboard at once", async () => {
  if (!(await h.visible("vMain"))) await unlock();
  await copyPhrase();
  await markDocument();
  await app.session.cmd("POST", "/refresh", {});
  await h.until(backAtUnlock, "the reloaded page at its start screen");
  unlockAddress = await h.text("unlockAddr");
  unlockAt = await x.point("#unlockAddr");
  await waitFor(() => clipboard() === "", { timeout: CLEARED_WITHIN, message: "the clipboard to be cleared" });
});

test("a web process that ends takes the copied phrase off the clipboard; the window starts the page again", async () => {
  if (!(await h.visible("vMain"))) await unlock();
  await copyPhrase();
  await markDocument();
  const web = webProcesses(app.pid);
  assert.ok(web.length > 0, "the web process");
  sessionLost = true;
  for (const p of web) process.kill(p, "SIGKILL");
  await waitFor(() => clipboard() === "", { timeout: CLEARED_WITHIN, message: "the clipboard to be cleared" });
  // Without the driver's session the page is seen as a user sees it: a double click on the start
  // screen's address selects it.
  assert.ok(unlockAt, "the start screen was seen before");
  await x.offerElsewhere("primary", MARK);
  await waitFor(
    () => {
      x.xdotool("mousemove", "--window", win, ...unlockAt.map(String), "click", "--repeat", "2", "--delay", "60", "1");
      return x.xclip("primary") === unlockAddress;
    },
    { interval: 1000, message: "the page back at its start screen" },
  );
});
