// The wallet screens with a stand-in host and core: start screen, create, import, password,
// unlock and lock.
import { test } from "node:test";
import assert from "node:assert/strict";
import { fakeCore, fakeHost, keystoreOf, loadPage, settle, shownWords, until, WORDS } from "./lib/page.mjs";

const ADDR = "Q" + "Ab".repeat(64);

async function ready(opts) {
  const page = loadPage(opts);
  page.eval("applyI18n(); wire();");
  await page.eval("startScreen()");
  return page;
}

test("the start screen picks unlock or welcome from the stored keystore", async () => {
  const digits = "ab".repeat(64);
  const cases = [
    [null, "vWelcome", "", null],
    [() => Promise.reject("E_KS_INVALID"), "vWelcome",
      "Could not read the saved wallet: Invalid keystore data. If you create or import a wallet, the app keeps the old file.", null],
    [() => Promise.reject("E_KS_IO: Permission denied (os error 13)"), "vWelcome",
      "Could not read the saved wallet: Could not read or write the wallet file: Permission denied (os error 13). If you create or import a wallet, the app keeps the old file.", null],
    [JSON.stringify({ address: "0x" + digits }), "vUnlock", "", "Q" + digits],
    [JSON.stringify({ address: "Q" + digits }), "vUnlock", "", "Q" + digits],
  ];
  for (const [answer, view, err, shown] of cases) {
    const page = await ready({ host: fakeHost({ ks_load: answer }) });
    assert.ok(page.visible(view), view);
    assert.ok(!page.visible("loading"));
    assert.equal(page.$("welcomeErr").textContent, err);
    if (shown) assert.equal(page.$("unlockAddr").textContent, shown);
  }
});

test("create shows the 34 words, continues only when ticked, and empties the list", async () => {
  const page = await ready();
  page.click("btnCreate");
  assert.ok(page.visible("vCreate"));
  assert.deepEqual(shownWords(page, page.$("words")), WORDS);
  assert.equal(page.$("words").textContent, "", "the words are no text of the page, so no selection holds them");
  assert.equal(page.$("btnWordsNext").disabled, true);
  const tick = (on) => {
    page.$("savedWords").checked = on;
    page.$("savedWords").dispatchEvent(new page.win.Event("change"));
  };
  tick(true);
  assert.equal(page.$("btnWordsNext").disabled, false);
  tick(false);
  assert.equal(page.$("btnWordsNext").disabled, true);
  tick(true);
  page.click("btnWordsNext");
  assert.equal(page.$("words").children.length, 0);
  assert.equal(page.doc.adoptedStyleSheets.length, 0, "the words' style sheet is gone");
  assert.ok(page.visible("vPassword"));
  assert.equal(page.$("pwAddr").textContent, ADDR);
});

test("the password view checks length and equality before anything is encrypted", async () => {
  const page = await ready();
  page.click("btnCreate");
  page.eval("askPassword(state.pendingAddr)");
  const cases = [
    ["1234567", "1234567", "Password must be at least 8 characters."],
    ["12345678", "12345679", "The two passwords do not match."],
  ];
  for (const [a, b, msg] of cases) {
    page.$("pw1").value = a;
    page.$("pw2").value = b;
    await page.eval("savePassword()");
    assert.equal(page.$("pwErr").textContent, msg);
  }
  assert.ok(!page.core.calls.includes("exportKeystore"));
});

test("saving: one save per press, Cancel in the host's dialog shows Cancelled., then it opens", async () => {
  let answer = () => Promise.reject("E_CANCELLED");
  const host = fakeHost({ ks_save: (args) => answer(args) });
  const page = await ready({ host });
  page.click("btnCreate");
  page.eval("askPassword(state.pendingAddr)");
  page.$("pw1").value = page.$("pw2").value = "12345678";
  page.key("pw2", "Enter");
  page.key("pw2", "Enter");
  assert.equal(page.$("btnSavePw").textContent, "Encrypting…");
  await until(() => !page.$("btnSavePw").disabled);
  assert.equal(host.count("ks_save"), 1);
  assert.equal(page.$("pwErr").textContent, "Cancelled.");
  assert.equal(page.$("btnSavePw").textContent, "Save and open wallet");
  assert.equal(page.$("pw1").value, "12345678", "the typed passwords stay");

  answer = () => null;
  page.click("btnSavePw");
  await until(() => page.visible("vMain"));
  assert.equal(host.count("ks_save"), 2);
  assert.equal(page.core.lastStrong, true);
  assert.equal(JSON.parse(host.calls.at(-1).args.json).address, ADDR.toLowerCase());
  assert.equal(page.$("myAddr").textContent, ADDR, "the checksum-case address");
  assert.deepEqual([page.$("pw1").value, page.$("pw2").value], ["", ""]);
});

test("import: each tab's refusals stay in importErr with the entries kept", async () => {
  const page = await ready();
  page.click("btnImportExisting");
  const tab = (pane) => page.doc.querySelector(`.tab[data-pane="${pane}"]`).click();
  let read = 0;
  const choose = (size) =>
    Object.defineProperty(page.$("inKeyfile"), "files", {
      configurable: true,
      value: size === null ? [] : [{ size, text: async () => (read++, keystoreOf(ADDR, "right pw")) }],
    });
  const importNow = async () => {
    page.click("btnImport");
    await until(() => !page.$("btnImport").disabled);
    return page.$("importErr").textContent;
  };

  page.$("inMnemonic").value = "only three words";
  assert.equal(await importNow(), "Invalid recovery phrase.");
  assert.equal(page.$("inMnemonic").value, "only three words");

  tab("tSeed");
  assert.ok(page.visible("tSeed") && !page.visible("tMnemonic"));
  page.$("inSeed").value = "0x1234";
  assert.equal(await importNow(), "Invalid hex seed.");

  tab("tKeystore");
  choose(null);
  assert.equal(await importNow(), "Choose a keystore file.");
  choose(65537);
  assert.equal(await importNow(), "File too large to be a keystore.");
  assert.equal(read, 0, "an oversized file is not read");
  choose(65536);
  page.$("inKeyPw").value = "wrong pw";
  page.click("btnImport");
  assert.equal(page.$("btnImport").textContent, "Decrypting…");
  await until(() => !page.$("btnImport").disabled);
  assert.equal(page.$("importErr").textContent, "Wrong password or damaged keystore file.");
  assert.equal(read, 1);
  assert.equal(page.$("inKeyPw").value, "wrong pw");

  // The chosen tab stays chosen when the user comes back.
  page.click("btnImportBack");
  page.click("btnImportExisting");
  assert.ok(page.visible("tKeystore"));
  page.$("inKeyPw").value = "right pw";
  page.click("btnImport");
  await until(() => page.visible("vPassword"));
  assert.equal(page.$("pwAddr").textContent, ADDR);
  assert.deepEqual([page.$("inKeyPw").value, page.$("inMnemonic").value, page.$("inSeed").value], ["", "", ""]);
});

test("the import view has the host keep selections out of PRIMARY, from before it shows until it is left", async () => {
  const sent = []; // [on, import view visible when the host hears it]
  let page;
  const host = fakeHost({ guard_primary: ({ on }) => void sent.push([on, !!page && page.visible("vImport")]) });
  page = await ready({ host });
  assert.deepEqual(sent, [[false, false]], "the start screen says off, whatever an earlier page left on");
  page.click("btnImportExisting");
  page.doc.querySelector('.tab[data-pane="tSeed"]').click();
  page.click("btnImportBack");
  page.click("btnCreate");
  assert.deepEqual(sent, [[false, false], [true, false], [false, false]]);

  page.click("btnCreateCancel");
  page.click("btnImportExisting");
  page.doc.querySelector('.tab[data-pane="tMnemonic"]').click();
  page.$("inMnemonic").value = WORDS.join(" ");
  page.click("btnImport");
  await until(() => page.visible("vPassword"));
  assert.deepEqual(sent.slice(3), [[true, false], [false, false]], "a successful import leaves it too");
});

test("unlock: a wrong password keeps the view; Enter twice unlocks once; a lock overtakes", async () => {
  const stored = keystoreOf(ADDR, "correct horse");
  let release;
  const host = fakeHost({ ks_load: () => stored });
  const page = await ready({ host });
  assert.ok(page.visible("vUnlock"));

  page.$("unlockPw").value = "wrong";
  page.click("btnUnlock");
  assert.equal(page.$("btnUnlock").textContent, "Unlocking…");
  await until(() => !page.$("btnUnlock").disabled);
  assert.equal(page.$("unlockErr").textContent, "Wrong password or damaged keystore file.");
  assert.equal(page.$("btnUnlock").textContent, "Unlock");
  assert.equal(page.$("unlockPw").value, "wrong");

  page.$("unlockPw").value = "correct horse";
  const loadsBefore = host.count("ks_load");
  page.key("unlockPw", "Enter");
  page.key("unlockPw", "Enter");
  await until(() => page.visible("vMain"));
  assert.equal(host.count("ks_load"), loadsBefore + 1);
  assert.equal(page.$("unlockPw").value, "");

  // A lock while the keystore is being read: the decrypted wallet is locked again, nothing shows.
  await page.eval("lockWallet()");
  host.handlers.ks_load = () => new Promise((r) => (release = () => r(stored)));
  page.$("unlockPw").value = "correct horse";
  page.click("btnUnlock");
  await settle();
  const lockGen = page.eval("state.lockGen");
  host.handlers.ks_load = () => stored;
  await page.eval("lockWallet()");
  assert.equal(page.eval("state.lockGen"), lockGen + 1);
  release();
  await until(() => !page.$("btnUnlock").disabled);
  assert.ok(page.visible("vUnlock") && !page.visible("vMain"));
  assert.equal(page.core.open, null);
  assert.equal(page.core.calls.at(-1), "lock");
});

test("a lock empties the main view's lists and fields and hides it", async () => {
  const page = await ready({ host: fakeHost({ ks_load: () => keystoreOf(ADDR, "pw") }) });
  page.eval(`opened(${JSON.stringify(ADDR)})`);
  page.$("sendTo").value = "Qabc";
  page.$("sendAmt").value = "1.5";
  page.$("hist").append(page.doc.createElement("li"));
  page.$("tokens").append(page.doc.createElement("li"));
  page.$("tokInfo").textContent = "x";
  page.eval("state.balance = 5n; state.tokBal.set('q1', 1n); state.tokAt = 9;");
  const shown = page.eval("lockWallet()");
  assert.ok(!page.visible("vMain"), "hidden before the keystore is read");
  await shown;
  assert.ok(page.visible("vUnlock"));
  assert.deepEqual(
    [page.$("sendTo").value, page.$("sendAmt").value, page.$("hist").children.length, page.$("tokens").children.length, page.$("tokInfo").textContent],
    ["", "", 0, 0, ""],
  );
  assert.deepEqual([...page.eval("[state.address, state.balance, state.tokBal.size, state.tokAt]")], [null, null, 0, 0]);
});

test("the welcome view takes the focus on Create: at start, after Cancel or Back, and after a removal", async () => {
  const page = await ready();
  const focused = () => page.doc.activeElement.id;
  assert.equal(focused(), "btnCreate", "at start");
  page.click("btnCreate");
  page.$("btnCreateCancel").focus();
  page.click("btnCreateCancel");
  assert.ok(page.visible("vWelcome"));
  assert.equal(focused(), "btnCreate", "after Cancel on the create view");
  page.click("btnImportExisting");
  page.$("btnImportBack").focus();
  page.click("btnImportBack");
  assert.equal(focused(), "btnCreate", "after Back on the import view");

  // Removing the stored wallet from the unlock view.
  const host = fakeHost({ ks_load: keystoreOf(ADDR, "password 1"), ks_delete: true });
  const stored = await ready({ host });
  assert.equal(stored.doc.activeElement.id, "unlockPw");
  stored.$("lnkForget").focus();
  stored.click("lnkForget");
  host.handlers.ks_load = null;
  stored.click("mOk");
  await until(() => stored.visible("vWelcome"));
  await settle();
  assert.equal(stored.doc.activeElement.id, "btnCreate", "after the wallet was removed");
});
