// Backup, showing and copying the phrase, removing the wallet, copying the address, and wiring.
"use strict";

const CLIP_CLEAR_MS = 60 * 1000;
const PHRASE_WORDS = 34;

let clipTimer = null; // the pending clipboard clearing
let clipMode = null; // the copy mode of the phrase that waits to be cleared
let clipNote = null; // the note that reports the clearing

// A note line's text in one of the styles "warn", "err" or "muted" (none: plain).
function setNote(note, text, style) {
  note.classList.remove("warn", "err", "muted");
  if (style) note.classList.add(style);
  note.textContent = text;
}

// The person at the computer proves the wallet password against the stored keystore.
async function checkPassword(pw) {
  if (!state.address) throw new Error(tErr("E_LOCKED"));
  const address = state.address;
  const text = await Platform.ksGet();
  const res = await later(() => W("importKeystore", text, pw));
  if (res.address.toLowerCase() !== address.toLowerCase() || state.address !== address) {
    // Another wallet is stored, or a lock came meanwhile: nothing else may stay open in the core.
    await lockWallet();
    $("unlockErr").textContent = t("ks_changed");
    throw new Error(t("ks_changed"));
  }
}

const backupName = (address) => "dvrl-keystore-" + address.slice(1, 9) + ".json";

async function backup() {
  const pw = pwInput(t("wallet_pw"));
  const name = backupName(state.address);
  let json = null;
  const body = [el("p", "muted small", t("backup_note")), pw];
  const ok = await modal(t("backup_title"), body, t("download"), async () => {
    await checkPassword(pw.value);
    // Always the strong derivation: the file may end up anywhere.
    json = await later(() => W("exportKeystore", pw.value, true));
  });
  pw.value = "";
  if (!ok || json === null) return;
  try {
    await Platform.saveBackup(json, name);
  } catch (e) {
    await modal(t("backup_title"), [el("p", "err", errText(e))], t("done"));
  }
}

async function showWords() {
  const pw = pwInput(t("wallet_pw"));
  let words = null;
  const body = [el("p", "warn", t("phrase_view_warn")), pw];
  const ok = await modal(t("phrase_view_title"), body, t("show"), async () => {
    await checkPassword(pw.value);
    words = W("mnemonic").split(" ");
  });
  pw.value = "";
  if (!ok || words === null) return;
  const list = el("ol", "words");
  fillWords(list, words);
  words = null;
  const note = el("p", "small");
  const copy = el("button", "small", t("copy_phrase"));
  copy.type = "button";
  copy.addEventListener("click", () => copyPhrase(list, note));
  const row = el("div", "row");
  row.append(copy);
  await modal(t("phrase_title"), [list, row, note], t("done"));
  clearWords(list);
}

async function copyPhrase(list, note) {
  try {
    const words = listedWords(list).map((w) => w.trim()).filter(Boolean);
    if (words.length !== PHRASE_WORDS) throw new Error("not a whole phrase");
    await copySecretText(words.join(" "));
    setNote(note, t("phrase_copied"), "warn");
    clipNote = note;
  } catch {
    setNote(note, t("copy_fail"), "err");
  }
}

// Copies a secret through the host, marked for clipboard managers, and takes it back after
// CLIP_CLEAR_MS. A failure rejects and leaves any pending copy as it was.
async function copySecretText(text) {
  clipMode = await Platform.copySecret(text);
  clearTimeout(clipTimer);
  clipTimer = setTimeout(clearClipboard, CLIP_CLEAR_MS);
}

function clearClipboard() {
  clearTimeout(clipTimer);
  clipTimer = null;
  if (clipMode) Platform.clearSecret(clipMode);
  clipMode = null;
  if (clipNote) {
    setNote(clipNote, t("phrase_clip_cleared"), "muted");
    clipNote = null;
  }
}

function removePendingLists() {
  const keys = [];
  for (let i = 0; i < localStorage.length; i++) keys.push(localStorage.key(i));
  for (const k of keys) if (k.startsWith("dvrl.pending.")) localStorage.removeItem(k);
}

async function forget() {
  if (!(await modal(t("forget_title"), [el("p", "warn", t("forget_warn"))], t("remove")))) return;
  let removed;
  try {
    removed = await Platform.ksDelete();
  } catch (e) {
    await modal(t("forget_title"), [el("p", "err", errText(e))], t("done"));
    return;
  }
  if (!removed) return;
  removePendingLists();
  await lockWallet();
}

// The address is public: it goes through the web view's own clipboard, not the secret copy.
async function copyAddress() {
  const btn = $("btnCopy");
  try {
    await navigator.clipboard.writeText(state.address);
  } catch {
    return;
  }
  btn.textContent = t("copied");
  setTimeout(() => {
    btn.textContent = t("copy");
  }, 1500);
}

function versionLabel() {
  $("appVersion").textContent = "Dovrelaine Wallet " + Platform.version;
}

// Enter in a field runs its button's action, unless that button is busy.
function onEnter(field, btn, action) {
  $(field).addEventListener("keydown", (e) => {
    if (e.key === "Enter" && !$(btn).disabled) action();
  });
}

function wire() {
  for (const b of document.querySelectorAll("[data-go]")) {
    const go = b.id === "btnCreate" ? startCreate : b.dataset.go === "vWelcome" ? showWelcome : () => show(b.dataset.go);
    b.addEventListener("click", go);
  }
  for (const tab of document.querySelectorAll("#vImport .tab")) {
    tab.addEventListener("click", () => chooseTab(tab));
  }
  $("savedWords").addEventListener("change", () => {
    $("btnWordsNext").disabled = !$("savedWords").checked;
  });
  $("btnWordsNext").addEventListener("click", wordsNext);
  $("btnCopyWords").addEventListener("click", () => copyPhrase($("words"), $("copyWordsNote")));
  $("btnImport").addEventListener("click", doImport);
  guardImportView();
  versionLabel();
  $("btnSavePw").addEventListener("click", savePassword);
  onEnter("pw2", "btnSavePw", savePassword);
  $("btnUnlock").addEventListener("click", unlock);
  onEnter("unlockPw", "btnUnlock", unlock);
  $("lnkForget").addEventListener("click", (e) => {
    e.preventDefault();
    forget();
  });
  $("btnLock").addEventListener("click", lockAll);
  $("btnCopy").addEventListener("click", copyAddress);
  $("btnBackup").addEventListener("click", backup);
  $("btnShowWords").addEventListener("click", showWords);
  for (const ev of ACTIVITY_EVENTS) document.addEventListener(ev, resetIdle, { passive: true });
  $("btnMax").addEventListener("click", setMax);
  $("btnReview").addEventListener("click", review);
  startRefreshTimer();
}
