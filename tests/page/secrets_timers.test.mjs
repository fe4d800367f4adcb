// The automatic lock, the phrase copy with its clearing, the password check, backup and removal.
import { test } from "node:test";
import assert from "node:assert/strict";
import { fakeHost, keystoreOf, loadPage, settle, shownWords, until, WORDS } from "./lib/page.mjs";

const ADDR = "Q" + "Ab".repeat(64);
const PW = "correct horse";

// A page with ADDR open and stored under PW.
async function openPage(handlers = {}) {
  const host = fakeHost({ ks_load: () => keystoreOf(ADDR, PW), copy_secret: null, ...handlers });
  const page = loadPage({ host });
  page.eval("applyI18n(); wire();");
  await page.eval("startScreen()");
  page.core.wallet.importKeystore(keystoreOf(ADDR, PW), PW);
  page.eval(`opened(${JSON.stringify(ADDR)})`);
  return page;
}

const phraseList = (page, n) => {
  page.eval(`globalThis.list = el("ol", "words"); fillWords(list, ${JSON.stringify([...WORDS, "extra"].slice(0, n))}); globalThis.note = el("p", "small");`);
};

test("fifteen minutes without input lock the wallet; any input restarts the full time", async (t) => {
  t.mock.timers.enable({ apis: ["setTimeout"] });
  const page = await openPage();
  for (const ev of ["click", "keydown", "mousemove", "touchstart"]) {
    t.mock.timers.tick(899999);
    page.doc.dispatchEvent(new page.win.Event(ev, { bubbles: true }));
    assert.ok(page.visible("vMain"), ev);
  }
  t.mock.timers.tick(899999);
  assert.ok(page.visible("vMain"));
  t.mock.timers.tick(1);
  await settle();
  assert.ok(page.visible("vUnlock"));
  assert.equal(page.eval("state.address"), null);
  assert.equal(page.core.open, null);
  // Locked: input arms nothing.
  page.doc.dispatchEvent(new page.win.Event("click"));
  assert.equal(page.eval("state.idleTimer"), null);
});

test("a copied phrase is cleared 60 s after the last copy, or at once by a lock", async (t) => {
  t.mock.timers.enable({ apis: ["setTimeout"] });
  const page = await openPage();
  phraseList(page, 34);
  await page.eval("copyPhrase(list, note)");
  assert.deepEqual({ ...page.host.calls.at(-1).args }, { text: WORDS.join(" ") });
  assert.match(page.eval("note.textContent"), /^Copied\./);
  assert.ok(page.eval('note.classList.contains("warn")'));
  t.mock.timers.tick(30000);
  await page.eval("copyPhrase(list, note)"); // a second copy restarts the 60 s
  t.mock.timers.tick(59999);
  assert.equal(page.host.count("clear_secret"), 0);
  t.mock.timers.tick(1);
  assert.equal(page.host.count("clear_secret"), 1);
  assert.equal(page.eval("note.textContent"), "The phrase was removed from the clipboard.");
  assert.ok(page.eval('note.classList.contains("muted")'));

  await page.eval("copyPhrase(list, note)");
  await page.eval("lockWallet()");
  assert.equal(page.host.count("clear_secret"), 2);
  assert.equal(page.eval("note.textContent"), "The phrase was removed from the clipboard.");
  t.mock.timers.tick(60000);
  assert.equal(page.host.count("clear_secret"), 2, "nothing left for the timer");
});

test("only a whole phrase is copied; every failure shows the same note", async () => {
  const cases = [
    [33, null],
    [35, null],
    [34, () => Promise.reject("E_CLIP")],
  ];
  for (const [n, answer] of cases) {
    const page = await openPage({ copy_secret: answer });
    phraseList(page, n);
    await page.eval("copyPhrase(list, note)");
    assert.equal(page.eval("note.textContent"), "Could not copy. Please write the words down by hand.", String(n));
    assert.ok(page.eval('note.classList.contains("err")'));
    assert.equal(page.host.count("copy_secret"), n === 34 ? 1 : 0);
    assert.equal(page.eval("clipTimer"), null);
  }
});

test("a password check that finds another wallet stored locks and says so on the unlock view", async () => {
  const page = await openPage();
  const other = "Q" + "cd".repeat(64);
  page.host.handlers.ks_load = () => keystoreOf(other, PW);
  page.click("btnShowWords");
  page.doc.querySelector("#mBody input").value = PW;
  page.click("mOk");
  await until(() => page.visible("vUnlock"));
  assert.ok(!page.visible("modal"));
  assert.equal(page.$("unlockErr").textContent, "The stored wallet changed. The wallet was locked; unlock it again.");
  assert.equal(page.core.open, null, "no other wallet stays open in the core");
});

test("show phrase: the list is emptied however the dialog closes", async () => {
  for (const close of ["mOk", "mCancel", "lock"]) {
    const page = await openPage();
    page.click("btnShowWords");
    const pw = page.doc.querySelector("#mBody input");
    pw.value = PW;
    page.click("mOk");
    await until(() => page.$("mTitle").textContent === "Recovery phrase");
    assert.equal(pw.value, "", "the password field is emptied");
    const list = page.doc.querySelector("#mBody ol.words");
    assert.deepEqual(shownWords(page, list), WORDS);
    assert.equal(page.$("modal").textContent.includes(WORDS[1]), false, "the words are no text of the page");
    if (close === "lock") await page.eval("lockWallet()");
    else page.click(close);
    await settle();
    assert.equal(list.children.length, 0, close);
    assert.equal(page.doc.adoptedStyleSheets.length, 0, `${close}: the words' style sheet is gone`);
  }
});

test("backup: the suggested name, a silent cancelled save, and a failure in its own dialog", async () => {
  const cases = [
    [true, null],
    [false, null],
    [() => Promise.reject("E_KS_IO: No space left on device (os error 28)"), "Could not read or write the wallet file: No space left on device (os error 28)"],
  ];
  for (const [answer, message] of cases) {
    const page = await openPage({ save_backup: answer });
    page.click("btnBackup");
    assert.equal(page.$("mOk").textContent, "Download");
    page.doc.querySelector("#mBody input").value = PW;
    page.click("mOk");
    await until(() => page.host.count("save_backup") === 1);
    const args = page.host.calls.find((c) => c.cmd === "save_backup").args;
    assert.equal(args.name, "dvrl-keystore-AbAbAbAb.json");
    assert.equal(JSON.parse(args.json).address, ADDR.toLowerCase());
    assert.equal(page.core.lastStrong, true);
    await settle();
    await settle();
    if (message) {
      assert.ok(page.visible("modal"));
      assert.equal(page.$("mBody").textContent, message);
      assert.equal(page.$("mOk").textContent, "Done");
    } else {
      assert.ok(!page.visible("modal"));
    }
  }
});

test("removing the wallet: cancel in either dialog changes nothing; removal keeps other entries", async () => {
  for (const [pageOk, hostAnswer] of [[false, true], [true, false], [true, true]]) {
    const page = await openPage({ ks_delete: hostAnswer });
    const ls = page.win.localStorage;
    for (const k of ["dvrl.pending.79791.qab", "dvrl.pending.79793.qcd", "dvrl.knownChain", "dvrl.tokens.79791", "other"]) ls.setItem(k, "1");
    await page.eval("lockWallet()");
    page.host.handlers.ks_load = () => (hostAnswer && page.host.count("ks_delete") ? null : keystoreOf(ADDR, PW));
    page.doc.getElementById("lnkForget").click();
    assert.equal(page.$("mTitle").textContent, "Remove wallet from this computer");
    page.click(pageOk ? "mOk" : "mCancel");
    await settle();
    await settle();
    const removed = pageOk && hostAnswer;
    assert.equal(page.host.count("ks_delete"), pageOk ? 1 : 0);
    assert.equal(ls.getItem("dvrl.pending.79791.qab"), removed ? null : "1");
    assert.equal(ls.getItem("dvrl.pending.79793.qcd"), removed ? null : "1");
    for (const k of ["dvrl.knownChain", "dvrl.tokens.79791", "other"]) assert.equal(ls.getItem(k), "1");
    await until(() => page.visible(removed ? "vWelcome" : "vUnlock"));
  }
});

test("copying the own address shows Copied for 1.5 s", async (t) => {
  const page = await openPage();
  let copied = null;
  Object.defineProperty(page.win.navigator, "clipboard", { value: { writeText: async (s) => void (copied = s) } });
  t.mock.timers.enable({ apis: ["setTimeout"] });
  page.click("btnCopy");
  await settle();
  assert.equal(copied, ADDR);
  assert.equal(page.$("btnCopy").textContent, "Copied");
  t.mock.timers.tick(1499);
  assert.equal(page.$("btnCopy").textContent, "Copied");
  t.mock.timers.tick(1);
  assert.equal(page.$("btnCopy").textContent, "Copy");
});

test("a copy or cut in the phrase field goes through the secret copy; a cut takes the words out only once copied", async (t) => {
  t.mock.timers.enable({ apis: ["setTimeout"] });
  const text = WORDS.join(" ");
  const picked = WORDS.slice(2, 5).join(" ");
  const from = text.indexOf(picked);
  // [event, selection, the host's answer, what the host is asked to copy, what the field keeps]
  const cases = [
    ["copy", [from, from + picked.length], null, picked, text],
    ["cut", [from, from + picked.length], null, picked, text.slice(0, from) + text.slice(from + picked.length)],
    ["cut", [from, from + picked.length], () => Promise.reject("E_CLIP"), picked, text],
    ["copy", [from, from], null, undefined, text],
  ];
  for (const [kind, [start, end], answer, copied, kept] of cases) {
    const name = `${kind} of ${end - start} characters, ${answer ? "refused" : "copied"}`;
    const page = loadPage({ host: fakeHost({ ks_load: null, copy_secret: answer }) });
    page.eval("applyI18n(); wire();");
    await page.eval("startScreen()");
    page.click("btnImportExisting");
    const field = page.$("inMnemonic");
    field.value = text;
    field.setSelectionRange(start, end);
    const ev = new page.win.Event(kind, { bubbles: true, cancelable: true });
    field.dispatchEvent(ev);
    await settle();
    assert.ok(ev.defaultPrevented, `${name}: the web view's own clipboard is not used`);
    assert.equal(page.host.calls.find((c) => c.cmd === "copy_secret")?.args.text, copied, name);
    assert.equal(field.value, kept, name);
    t.mock.timers.tick(60000);
    assert.equal(page.host.count("clear_secret"), copied && !answer ? 1 : 0, `${name}: taken back after 60 s`);
  }
});
