// The wallet screens in the real window: create, store, lock, unlock, the automatic lock, the
// phrase with its clipboard clearing, backup, removal and the three imports. Native dialogs are
// answered from the X server's keyboard (xdotool), the clipboard is read with xclip. Timers are
// observed, never shortened: a recorder around the page's setTimeout shows each timer's delay and
// callback, and the test runs a callback to stand for its expiry.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import crypto from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import { launchApp } from "./lib/app.mjs";
import { reloadPage as reloadPageOf, shownWords } from "./lib/wallet.mjs";
import { sleep, waitFor } from "./lib/webdriver.mjs";
import { windowsTitled } from "./lib/x11.mjs";

const PASSWORD = "correct horse 42";
let app;
let words; // the created wallet's phrase
let address; // its checksum-case address
let backupText;
// The keystore's own form of the address: "Q" and lower-case digits.
const plain = (a) => "Q" + a.slice(1).toLowerCase();

const exec = (script, args) => app.session.execute(script, args);
const click = async (css) => app.session.click(await app.session.find(css));
const visible = (id) => exec("const e = document.getElementById(arguments[0]); return !!e && !e.classList.contains('hidden')", [id]);
const text = (id) => exec("return document.getElementById(arguments[0]).textContent", [id]);
const setValue = (css, value) => exec("document.querySelector(arguments[0]).value = arguments[1]", [css, value]);
const until = (fn, message, timeout = 60000) => waitFor(fn, { timeout, message });
const shown = (id) => until(() => visible(id), `${id} to show`);
const xdotool = (...args) => execFileSync("xdotool", args, { env: app.env, encoding: "utf8" });
const clip = () => spawnSync("xclip", ["-o", "-selection", "clipboard"], { env: app.env, encoding: "utf8", timeout: 5000 }).stdout;

// Records every timer the page arms from now on: {ms, name of its callback}.
const recordTimers = () =>
  exec(`window.__timers = [];
    const orig = window.__origSetTimeout ??= window.setTimeout;
    window.setTimeout = (fn, ms, ...rest) => { const h = orig(fn, ms, ...rest); window.__timers.push({ fn, ms, h }); return h; };`);
const armed = (ms, fnName) => exec("return window.__timers.filter((x) => x.ms === arguments[0] && x.fn === window[arguments[1]]).length", [ms, fnName]);

async function answerDialog(title, keys) {
  const [win] = await until(() => windowsTitled(title, app.env).length && windowsTitled(title, app.env), `the dialog "${title}"`);
  await sleep(300);
  xdotool("windowfocus", "--sync", win.id, "key", "--delay", "100", ...keys);
  await until(() => windowsTitled(title, app.env).length === 0, "the dialog to close");
}

const reloadPage = () => reloadPageOf(app);

before(async () => {
  app = await launchApp();
  await app.ready();
  await until(() => exec("return document.documentElement.dataset.core"), "the core to load");
});
after(async () => {
  await app?.close();
});

test("a first start shows the welcome view; create, password and save open the main view", async () => {
  assert.equal(await exec("return document.documentElement.dataset.core"), "ready");
  assert.ok(await visible("vWelcome"));
  assert.equal(await text("welcomeErr"), "");
  assert.equal(await text("appVersion"), "Dovrelaine Wallet 0.1.11");

  await click("#btnCreate");
  await shown("vCreate");
  words = await shownWords(app, "#words");
  assert.equal(words.length, 34);
  assert.equal(await exec("return document.getElementById('btnWordsNext').disabled"), true);
  await click("#savedWords");
  await click("#btnWordsNext");
  await shown("vPassword");
  assert.equal(await exec("return document.getElementById('words').children.length"), 0);
  address = await text("pwAddr");
  assert.match(address, /^Q[0-9a-fA-F]{128}$/);

  await setValue("#pw1", "1234567");
  await setValue("#pw2", "1234567");
  await click("#btnSavePw");
  assert.equal(await text("pwErr"), "Password must be at least 8 characters.");
  await setValue("#pw1", PASSWORD);
  await setValue("#pw2", PASSWORD + "x");
  await click("#btnSavePw");
  assert.equal(await text("pwErr"), "The two passwords do not match.");
  await setValue("#pw2", PASSWORD);
  await click("#btnSavePw");
  await shown("vMain");
  assert.equal(await text("myAddr"), address);
  // "…" until a balance is read; the local network may be up for another file meanwhile.
  assert.match(await text("bal"), /^(…|[\d,]+(\.\d+)?)$/, "no balance is made up");
  // The public address goes through the web view's own clipboard.
  await click("#btnCopy");
  await until(async () => (await text("btnCopy")) === "Copied", "the copy label", 15000);
  assert.equal(clip(), address);
  await until(async () => (await text("btnCopy")) === "Copy", "the label to return", 15000);

  const stored = JSON.parse((await app.invoke("ks_load", {})).value);
  assert.equal(stored.address, plain(address));
  assert.equal(stored.crypto.kdfparams.m, 262144, "the strong key derivation");
});

test("the automatic lock is armed for 15 minutes, restarted by input, and locks when it runs out", async () => {
  await recordTimers();
  await click("#bal"); // a click anywhere counts as input
  assert.ok((await armed(900000, "lockWallet")) >= 1);
  // Each input replaces the timer: the one pending is the newest.
  assert.equal(await exec("return state.idleTimer === window.__timers.filter((x) => x.fn === lockWallet).at(-1).h"), true);
  await exec("window.__timers.filter((x) => x.ms === 900000 && x.fn === lockWallet).at(-1).fn()");
  await shown("vUnlock");
  assert.ok(!(await visible("vMain")));
  assert.equal(await text("unlockAddr"), plain(address));
});

test("unlock: a wrong password shows its message, the right one opens the main view", async () => {
  await setValue("#unlockPw", "not the password");
  await click("#btnUnlock");
  await until(async () => (await text("unlockErr")) !== "", "the unlock error");
  assert.equal(await text("unlockErr"), "Wrong password or damaged keystore file.");
  assert.equal(await text("btnUnlock"), "Unlock");
  await setValue("#unlockPw", PASSWORD);
  await click("#btnUnlock");
  await shown("vMain");
  assert.equal(await text("myAddr"), address);
  assert.equal(await exec("return document.getElementById('unlockPw').value"), "");
});

test("show phrase asks for the password; a copy is cleared from the clipboard after 60 s", async () => {
  await click("#btnShowWords");
  await shown("modal");
  assert.equal(await text("mTitle"), "Show recovery phrase");
  await setValue("#mBody input", "wrong password");
  await click("#mOk");
  await until(async () => (await text("mErr")) !== "", "the dialog's error");
  assert.equal(await text("mErr"), "Wrong password or damaged keystore file.");
  await setValue("#mBody input", PASSWORD);
  await click("#mOk");
  await until(async () => (await text("mTitle")) === "Recovery phrase", "the phrase dialog");
  assert.deepEqual(await shownWords(app, "#mBody ol.words"), words);

  await recordTimers();
  await click("#mBody button");
  await until(async () => clip() === words.join(" "), "the phrase on the clipboard", 10000);
  assert.match(await exec("return document.querySelector('#mBody p.small').textContent"), /^Copied\. .*cleared in 60 seconds\.$/);
  assert.equal(await armed(60000, "clearClipboard"), 1);
  await exec("window.__timers.find((x) => x.ms === 60000 && x.fn === clearClipboard).fn()");
  await until(() => clip() === "", "the clipboard to be cleared", 10000);
  assert.equal(await exec("return document.querySelector('#mBody p.small').textContent"), "The phrase was removed from the clipboard.");

  await click("#mOk");
  assert.ok(!(await visible("modal")));
  assert.equal(await exec("return document.querySelectorAll('#mBody li').length"), 0);
});

test("backup proves the password and saves a new keystore through the save dialog", async () => {
  const folder = fs.mkdtempSync(path.join(app.env.HOME, "backup-"));
  const list = () => execFileSync("xwininfo", ["-root", "-children"], { env: app.env, encoding: "utf8" }).match(/0x[0-9a-f]+/g) ?? [];
  const before = new Set(list());
  await click("#btnBackup");
  await shown("modal");
  await setValue("#mBody input", PASSWORD);
  await click("#mOk");
  const win = await until(
    () => list().find((id) => !before.has(id) && /IsViewable/.test(execFileSync("xwininfo", ["-id", id], { env: app.env, encoding: "utf8" }))),
    "the save dialog",
  );
  await sleep(500);
  xdotool("windowfocus", "--sync", win, "key", "Home", "type", "--delay", "20", folder + "/");
  await sleep(200);
  xdotool("windowfocus", "--sync", win, "key", "Return");
  const name = `dvrl-keystore-${address.slice(1, 9)}.json`;
  await until(() => fs.existsSync(path.join(folder, name)), name);
  await sleep(300);
  backupText = fs.readFileSync(path.join(folder, name), "utf8");
  const doc = JSON.parse(backupText);
  assert.equal(doc.address, plain(address));
  assert.equal(doc.crypto.kdfparams.m, 262144);
  assert.notEqual(backupText, (await app.invoke("ks_load", {})).value, "a new document, not the stored file");
  assert.ok(!(await visible("modal")));
});

test("lock, then removing the wallet deletes it and the pending lists only", async () => {
  await exec(`localStorage.setItem("dvrl.pending.79791.qabc", "[]"); localStorage.setItem("dvrl.pending.79793.qdef", "[]");
    localStorage.setItem("dvrl.knownChain", "79791"); localStorage.setItem("dvrl.tokens.79791", "[]");`);
  await click("#btnLock");
  await shown("vUnlock");
  await click("#lnkForget");
  await shown("modal");
  assert.equal(await text("mTitle"), "Remove wallet from this computer");
  await click("#mOk");
  await answerDialog("Remove wallet from this computer?", ["Tab", "Return"]);
  await shown("vWelcome");
  assert.deepEqual(await app.invoke("ks_load", {}), { ok: true, value: null });
  assert.deepEqual(await exec("return Object.keys(localStorage).filter((k) => k.startsWith('dvrl.')).sort()"), ["dvrl.knownChain", "dvrl.tokens.79791"]);
});

test("imports by phrase, by hex seed and by keystore file reach the password view", async () => {
  await click("#btnImportExisting");
  await shown("vImport");
  await setValue("#inMnemonic", "not a phrase");
  await click("#btnImport");
  await until(async () => (await text("importErr")) !== "", "the import error");
  assert.equal(await text("importErr"), "Invalid recovery phrase.");
  await setValue("#inMnemonic", words.join(" "));
  await click("#btnImport");
  await shown("vPassword");
  assert.equal(await text("pwAddr"), address);

  await reloadPage();
  await click("#btnImportExisting");
  await click('.tab[data-pane="tSeed"]');
  await setValue("#inSeed", "0x010000" + crypto.randomBytes(48).toString("hex"));
  await click("#btnImport");
  await shown("vPassword");
  assert.match(await text("pwAddr"), /^Q[0-9a-fA-F]{128}$/);

  await reloadPage();
  await click("#btnImportExisting");
  await click('.tab[data-pane="tKeystore"]');
  // The file chooser's choice, as the page reads it: a File in the input's list.
  await exec(`const dt = new DataTransfer(); dt.items.add(new File([arguments[0]], "backup.json", { type: "application/json" }));
    document.getElementById("inKeyfile").files = dt.files;`, [backupText]);
  await setValue("#inKeyPw", PASSWORD);
  await click("#btnImport");
  await shown("vPassword");
  assert.equal(await text("pwAddr"), address);
  await setValue("#pw1", PASSWORD);
  await setValue("#pw2", PASSWORD);
  await click("#btnSavePw");
  await shown("vMain");
  assert.equal(await text("myAddr"), address);
});
