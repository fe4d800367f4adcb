// The recovery phrase and the X11 PRIMARY selection in the real window: every way of selecting,
// made with real X key and mouse events (xdotool), and PRIMARY read by a second X client (xclip).
// PRIMARY carries no secret mark and is never cleared, so no three words of the phrase in a row
// may ever reach it, from the word lists or from the import field.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { createWallet, openWallet, reloadPage } from "./lib/wallet.mjs";
import { waitFor } from "./lib/webdriver.mjs";
import { mainWindows } from "./lib/x11.mjs";
import { xInput } from "./lib/xinput.mjs";

const PASSWORD = "correct horse 42";
const MARK = "mark of another program";
let app;
let h;
let win; // the main window's X id
let phrase; // the words of the wallet the test looks at
let xdotool, keys, xclip, offerElsewhere, hostCaughtUp, at, clicks, drag;
const primary = () => xclip("primary");

before(async () => {
  ({ app, h } = await openWallet());
  [{ id: win }] = await mainWindows(app.env);
  ({ xdotool, keys, xclip, offerElsewhere, hostCaughtUp, at, clicks, drag } = xInput(app, h, win));
});
after(async () => {
  await app?.close();
});

// Whether a text holds three words of the phrase in a row.
function holdsRun(text) {
  if (!text) return false;
  const got = text.toLowerCase().split(/[^a-z]+/).filter(Boolean);
  for (let i = 0; i + 3 <= got.length; i++) {
    for (let j = 0; j + 3 <= phrase.length; j++) {
      if (got[i] === phrase[j] && got[i + 1] === phrase[j + 1] && got[i + 2] === phrase[j + 2]) return true;
    }
  }
  return false;
}

// The ways of selecting in a view that shows a word list; `lead` is a text above the list.
const listWays = [
  ["Ctrl+A", async () => keys("ctrl+a")],
  ["Shift with arrows", async ({ lead }) => {
    await clicks(2, lead, 0.5, 0.5, true);
    await keys(...Array(14).fill("shift+Down"), "shift+End");
  }],
  ["caret browsing (F7) with Shift", async ({ lead }) => {
    await keys("F7");
    await clicks(1, lead, 0, 0.5, true);
    await keys(...Array(14).fill("shift+Down"), "shift+End", "F7");
  }],
  ["a drag across the list", async ({ lead, list }) => drag(await at(lead, 0.02, 0.5, true), list)],
  ["a double click on a word", async ({ list }) => clicks(2, `${list} > li:nth-child(2)`, 0.15)],
  ["a triple click on a word", async ({ list }) => clicks(3, `${list} > li:nth-child(3)`, 0.15)],
  ["a script's select-all", async () => h.exec("document.execCommand('selectAll')")],
  ["a script selecting the list", async ({ list }) => h.exec("getSelection().selectAllChildren(document.querySelector(arguments[0]))", [list])],
];

// Runs each way on a view: neither the page's selection nor PRIMARY may hold a run of words.
// A way that selects something is waited for until PRIMARY has changed hands.
async function selectEveryWay(target) {
  for (const [name, select] of listWays) {
    await h.exec("getSelection().removeAllRanges()");
    await offerElsewhere("primary", MARK);
    await select(target);
    await hostCaughtUp();
    const selected = await h.exec("return getSelection().toString()");
    assert.ok(!holdsRun(selected), `${name}: the page's selection holds the words`);
    if (selected) await waitFor(() => primary() !== MARK, { timeout: 10000, message: `${name}: PRIMARY to change hands` });
    assert.ok(!holdsRun(primary()), `${name}: PRIMARY holds the words`);
  }
  await h.exec("getSelection().removeAllRanges()");
}

// The words of a list, learnt through its copy button as a user would.
async function copiedWords(button) {
  await offerElsewhere("clipboard", MARK);
  await h.click(button);
  const text = await waitFor(() => xclip("clipboard")?.split(" ").length === 34 && xclip("clipboard"), { timeout: 10000, message: "the copied phrase" });
  return text.split(" ");
}

test("no way of selecting takes the create view's words, and the copy button still gives them", async () => {
  await h.click("#btnCreate");
  await h.shown("vCreate");
  phrase = await copiedWords("#btnCopyWords");
  await selectEveryWay({ lead: "#vCreate .warn", list: "#words" });
});

test("a phrase typed or pasted into the import field never reaches PRIMARY when selected; the import works", async () => {
  await h.click("#btnCreateCancel");
  await h.shown("vWelcome");
  await h.click("#btnImportExisting");
  await h.shown("vImport");
  const field = "#inMnemonic";
  const ways = [
    ["Ctrl+A", async () => keys("ctrl+a")],
    ["Shift with arrows", async () => keys("ctrl+Home", ...Array(8).fill("shift+ctrl+Right"), "shift+Down")],
    ["a drag", async () => drag(await at(field, 0.02, 0.15), field)],
    ["a triple click", async () => clicks(3, field, 0.3, 0.15)],
  ];
  const selectEach = async (how) => {
    for (const [name, select] of ways) {
      await clicks(1, field, 0.5, 0.9);
      await h.exec("const f = document.getElementById('inMnemonic'); f.setSelectionRange(f.value.length, f.value.length)");
      await offerElsewhere("primary", MARK);
      await select();
      const picked = await h.exec("const f = document.getElementById('inMnemonic'); return f.value.slice(f.selectionStart, f.selectionEnd)");
      assert.ok(holdsRun(picked), `${how}, ${name}: the field's selection spans words`);
      await hostCaughtUp();
      assert.ok(!holdsRun(primary()), `${how}, ${name}: PRIMARY holds the words`);
    }
  };

  await clicks(1, field);
  xdotool("windowfocus", "--sync", win, "type", "--delay", "4", phrase.join(" "));
  await keys();
  await waitFor(async () => (await h.exec("return document.getElementById('inMnemonic').value")) === phrase.join(" "), { timeout: 20000, message: "the typed phrase" });
  await selectEach("typed");

  await h.setValue(field, "");
  await offerElsewhere("clipboard", phrase.join(" "));
  await clicks(1, field);
  await keys("ctrl+v");
  await waitFor(async () => (await h.exec("return document.getElementById('inMnemonic').value")) === phrase.join(" "), { timeout: 10000, message: "the pasted phrase" });
  await selectEach("pasted");

  await h.click("#btnImport");
  await h.shown("vPassword");
  assert.equal(await h.text("importErr"), "");
  await h.setValue("#pw1", PASSWORD);
  await h.setValue("#pw2", PASSWORD);
  await h.click("#btnSavePw");
  await h.shown("vMain");
  // Away from the field, a selection reaches PRIMARY as before.
  await offerElsewhere("primary", MARK);
  await clicks(2, "#myAddr");
  const address = await h.text("myAddr");
  await waitFor(() => primary() === address, { timeout: 10000, message: "the address in PRIMARY" });
});

test("no way of selecting takes the phrase dialog's words, and its copy button still gives them", async () => {
  // A wallet of its own when the import above did not get as far as storing one.
  if (!(await h.visible("vMain"))) {
    await reloadPage(app);
    await createWallet(app, PASSWORD);
  }
  await h.click("#btnShowWords");
  await h.shown("modal");
  await h.setValue("#mBody input", PASSWORD);
  await h.click("#mOk");
  await waitFor(async () => (await h.text("mTitle")) === "Recovery phrase", { message: "the phrase dialog" });
  phrase = await copiedWords("#mBody button");
  await selectEveryWay({ lead: "#mTitle", list: "#mBody ol.words" });
  await h.click("#mOk");
  assert.ok(!holdsRun(primary()), "after the dialog closed");
});
