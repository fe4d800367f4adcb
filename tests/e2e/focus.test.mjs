// Keyboard focus in the real window, driven by real key presses: whenever the welcome view comes
// back (Cancel on the create view, Back on the import view, a removed wallet) its first control
// has the focus, so the next Tab stays in the view; a removed token hands the focus to the next
// row's Remove button, or to Add token.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { KEY, openWallet, reloadPage } from "./lib/wallet.mjs";
import { windowsTitled } from "./lib/x11.mjs";
import { checksumAddress } from "../../tools/testnet/server.mjs";

let app;
let h;

before(async () => {
  ({ app, h } = await openWallet());
});
after(async () => {
  await app?.close();
});

const focus = (id) => h.exec("document.getElementById(arguments[0]).focus()", [id]);
// The focused control: its id, or its text and its token row.
const focused = () =>
  h.exec("const a = document.activeElement; const row = a.closest('#tokens > li'); return row ? row.dataset.address + ' ' + a.textContent : a.id || a.tagName");

test("the welcome view's Create button has the focus at start, after Cancel and after Back", async () => {
  await h.shown("vWelcome");
  assert.equal(await focused(), "btnCreate", "at start");
  await h.press(KEY.Enter);
  await h.shown("vCreate");
  await focus("btnCreateCancel");
  await h.press(KEY.Enter);
  await h.shown("vWelcome");
  assert.equal(await focused(), "btnCreate", "after Cancel");
  await h.press(KEY.Tab);
  assert.equal(await focused(), "btnImportExisting", "Tab stays in the view");
  await h.press(KEY.Enter);
  await h.shown("vImport");
  await focus("btnImportBack");
  await h.press(KEY.Enter);
  await h.shown("vWelcome");
  assert.equal(await focused(), "btnCreate", "after Back");
});

test("removing a token from the keyboard moves the focus to the next row, then to Add token", async () => {
  const addresses = [1, 2, 3].map((i) => checksumAddress(Buffer.alloc(64, 0x21 * i).toString("hex")));
  await h.exec(
    `state.chainId = "79791";
    localStorage.setItem("dvrl.tokens.79791", JSON.stringify(arguments[0].map((address, i) => ({ address, symbol: "T" + i, name: "", decimals: 0 }))));
    show("vMain"); renderTokens();
    document.querySelector("#tokens > li button").focus();`,
    [addresses],
  );
  const removeFocused = async () => {
    await h.press(KEY.Enter);
    await h.until(() => h.visible("modal"), "the remove dialog");
    await h.press(KEY.Tab, KEY.Tab); // Cancel, then Remove
    assert.equal(await focused(), "mOk");
    await h.press(KEY.Enter);
    await h.until(async () => !(await h.visible("modal")), "the dialog to close");
  };
  await removeFocused();
  assert.equal(await focused(), addresses[1] + " Remove");
  await h.exec("document.querySelectorAll('#tokens > li button')[1].focus()");
  await removeFocused();
  assert.equal(await focused(), "btnAddToken", "the last row had none below");
  await h.exec("document.querySelector('#tokens > li button').focus()");
  await removeFocused();
  assert.equal(await focused(), "btnAddToken");
  await h.exec("localStorage.removeItem('dvrl.tokens.79791'); state.chainId = null");
});

test("after the wallet is removed from the unlock view, Create has the focus", async () => {
  const doc = JSON.stringify({ address: "Q" + "ab".repeat(64), crypto: {}, id: "x", version: 1 });
  assert.deepEqual(await app.invoke("ks_save", { json: doc, lang: "en" }), { ok: true, value: null });
  await reloadPage(app);
  await h.shown("vUnlock");
  assert.equal(await focused(), "unlockPw");
  await h.press(KEY.Tab, KEY.Tab);
  assert.equal(await focused(), "lnkForget");
  await h.press(KEY.Enter);
  await h.until(() => h.visible("modal"), "the page's remove dialog");
  await h.press(KEY.Tab, KEY.Tab, KEY.Enter);
  const title = "Remove wallet from this computer?";
  const [win] = await h.until(() => windowsTitled(title, app.env).length && windowsTitled(title, app.env), "the host's dialog");
  execFileSync("xdotool", ["windowfocus", "--sync", win.id, "key", "--delay", "100", "Tab", "Return"], { env: app.env });
  await h.shown("vWelcome");
  await h.until(async () => (await focused()) === "btnCreate", "the focus on Create", 10000);
  await h.press(KEY.Tab);
  assert.equal(await focused(), "btnImportExisting");
});
