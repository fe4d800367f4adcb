// Creating a wallet, importing one, and storing it under a password.
"use strict";

const KEYSTORE_MAX_BYTES = 64 * 1024; // the host's bound too
const MIN_PASSWORD = 8;

function startCreate() {
  let address;
  let words;
  try {
    address = W("create").address;
    words = W("mnemonic").split(" ");
  } catch {
    return; // the welcome view stays as it is
  }
  fillWords($("words"), words);
  $("savedWords").checked = false;
  $("btnWordsNext").disabled = true;
  setNote($("copyWordsNote"), "");
  state.pendingAddr = address;
  show("vCreate");
}

function wordsNext() {
  clearWords($("words"));
  setNote($("copyWordsNote"), "");
  askPassword(state.pendingAddr);
}

const activeTab = () => document.querySelector("#vImport .tab.active").dataset.pane;

function chooseTab(tab) {
  for (const b of document.querySelectorAll("#vImport .tab")) {
    b.classList.toggle("active", b === tab);
  }
  for (const p of document.querySelectorAll("#vImport .tabpane")) {
    p.classList.toggle("hidden", p.id !== tab.dataset.pane);
  }
}

async function importKeystoreFile() {
  const file = $("inKeyfile").files[0];
  if (!file) throw new Error(t("pick_file"));
  if (file.size > KEYSTORE_MAX_BYTES) throw new Error(t("file_big"));
  // Bytes that are not UTF-8 become U+FFFD; the core then refuses the document.
  const text = await file.text();
  return later(() => W("importKeystore", text, $("inKeyPw").value));
}

async function doImport() {
  const btn = $("btnImport");
  if (btn.disabled) return;
  $("importErr").textContent = "";
  const tab = activeTab();
  setBusy(btn, true, t(tab === "tKeystore" ? "decrypting" : "importing"));
  try {
    let opened;
    if (tab === "tMnemonic") opened = await later(() => W("importMnemonic", $("inMnemonic").value));
    else if (tab === "tSeed") opened = await later(() => W("importHexSeed", $("inSeed").value));
    else opened = await importKeystoreFile();
    clearImportFields();
    state.pendingAddr = opened.address;
    askPassword(opened.address);
  } catch (e) {
    $("importErr").textContent = errText(e);
  } finally {
    setBusy(btn, false);
  }
}

const IMPORT_SECRETS = ["inMnemonic", "inSeed", "inKeyPw"];

// What was typed or chosen in the import view stays only while the view shows.
function clearImportFields() {
  for (const id of [...IMPORT_SECRETS, "inKeyfile"]) $(id).value = "";
}

// The web view's own copy and cut in the phrase field would put the phrase on the clipboard
// unmarked and for good; they go through the host's secret copy instead. A drag would hand the
// selected words to whichever program it is dropped on, past every clipboard: none starts from
// a secret field.
function guardImportView() {
  const field = $("inMnemonic");
  const take = (cut) => (e) => {
    e.preventDefault();
    const { value, selectionStart: start, selectionEnd: end } = field;
    if (start === end) return;
    copySecretText(value.slice(start, end)).then(
      () => {
        // A cut takes the words out only once they are on the clipboard, and only if the field
        // still holds what was cut.
        if (cut && field.value === value) field.setRangeText("", start, end, "end");
      },
      () => {},
    );
  };
  field.addEventListener("copy", take(false));
  field.addEventListener("cut", take(true));
  for (const id of IMPORT_SECRETS) $(id).addEventListener("dragstart", (e) => e.preventDefault());
}

function askPassword(address) {
  $("pwAddr").textContent = address;
  $("pw1").value = "";
  $("pw2").value = "";
  $("pwErr").textContent = "";
  show("vPassword");
  $("pw1").focus();
}

async function savePassword() {
  const btn = $("btnSavePw");
  if (btn.disabled) return;
  const pw = $("pw1").value;
  if (pw.length < MIN_PASSWORD) return void ($("pwErr").textContent = t("pw_short"));
  if (pw !== $("pw2").value) return void ($("pwErr").textContent = t("pw_mismatch"));
  $("pwErr").textContent = "";
  setBusy(btn, true, t("encrypting"));
  try {
    const json = await later(() => W("exportKeystore", pw, Platform.strongStorage));
    await Platform.ksSet(json);
    $("pw1").value = "";
    $("pw2").value = "";
    opened(state.pendingAddr);
  } catch (e) {
    $("pwErr").textContent = errText(e);
  } finally {
    setBusy(btn, false);
  }
}

// Points the explorer link at the open wallet once the server configuration names an explorer.
function pointExplorer() {
  const base = state.cfg && state.cfg.explorer;
  if (base && state.address) {
    $("lnkExplorer").href = base.replace(/\/$/, "") + "/address/" + state.address;
  }
}

function opened(address) {
  state.address = address;
  $("myAddr").textContent = address;
  pointExplorer();
  show("vMain");
  renderTokens();
  refresh();
  resetIdle();
}
