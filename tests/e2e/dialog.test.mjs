// The in-page dialog in the real window, driven from the keyboard: it takes the focus, keeps Tab
// inside, leaves the page behind unreachable for keys and the mouse, Escape cancels, and the focus
// goes back to the button that opened it. A second dialog never inherits the first one's action.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { KEY, createWallet, openWallet } from "./lib/wallet.mjs";

const PASSWORD = "correct horse 42";
let app;
let h;

const inDialog = () => h.exec("return document.getElementById('modal').contains(document.activeElement)");

before(async () => {
  ({ app, h } = await openWallet());
  await createWallet(app, PASSWORD);
});
after(async () => {
  await app?.close();
});

test("Enter on a button opens its dialog with the focus inside; Enter again acts in that dialog only", async () => {
  await h.exec("document.getElementById('btnShowWords').focus()");
  await h.press(KEY.Enter);
  await h.shown("modal");
  assert.equal(await h.text("mTitle"), "Show recovery phrase");
  assert.equal(await h.exec("return document.activeElement === document.querySelector('#mBody input')"), true);
  // Enter in the password field is the dialog's OK, not a second press of the button behind.
  await h.press(KEY.Enter);
  await h.until(async () => (await h.text("mErr")) !== "", "the dialog's error");
  assert.equal(await h.text("mErr"), "Wrong password or damaged keystore file.");
  assert.equal(await h.text("mTitle"), "Show recovery phrase");
  assert.equal(await h.text("mOk"), "Show");
});

test("Tab and Shift+Tab stay inside the dialog; the mouse cannot reach the page behind", async () => {
  const seen = new Set();
  for (let i = 0; i < 8; i++) {
    await h.press(KEY.Tab);
    assert.ok(await inDialog(), `Tab ${i + 1} left the dialog for ${await h.focused()}`);
    seen.add(await h.focused());
  }
  assert.ok(seen.has("mCancel") && seen.has("mOk"), [...seen].join());
  for (let i = 0; i < 4; i++) {
    await h.press([KEY.Shift, KEY.Tab]);
    assert.ok(await inDialog(), `Shift+Tab ${i + 1} left the dialog`);
  }
  // The backup button behind the overlay: the click lands on the overlay, nothing opens.
  await h.click("#btnBackup").catch(() => {});
  assert.equal(await h.text("mTitle"), "Show recovery phrase");
  assert.equal(await h.exec("return document.querySelector('main').inert"), true);
});

test("Escape cancels and gives the focus back; the keyboard alone then reaches the phrase", async () => {
  await h.press(KEY.Escape);
  await h.until(async () => !(await h.visible("modal")), "the dialog to close");
  assert.equal(await h.focused(), "btnShowWords");
  assert.equal(await h.exec("return document.querySelectorAll('[inert]').length"), 0);

  await h.press(KEY.Enter);
  await h.shown("modal");
  assert.equal(await h.text("mErr"), "", "a new dialog starts without the old error");
  await h.type(PASSWORD);
  await h.press(KEY.Enter);
  await h.until(async () => (await h.text("mTitle")) === "Recovery phrase", "the phrase dialog");
  assert.equal(await h.exec("return document.querySelectorAll('#mBody li').length"), 34);
  assert.ok(await inDialog(), "the phrase dialog has the focus");
  // Enter on the focused dialog itself does nothing; Tab reaches its buttons.
  await h.press(KEY.Enter);
  assert.equal(await h.text("mTitle"), "Recovery phrase");
  let guard = 0;
  while ((await h.focused()) !== "mOk" && guard++ < 6) await h.press(KEY.Tab);
  await h.press(KEY.Enter);
  await h.until(async () => !(await h.visible("modal")), "the phrase dialog to close");
  assert.equal(await h.focused(), "btnShowWords");
  assert.equal(await h.exec("return document.querySelectorAll('#mBody li').length"), 0);
});
