// Unlocking a stored wallet, locking, and the automatic lock after 15 minutes without input.
"use strict";

const AUTO_LOCK_MS = 15 * 60 * 1000;
const ACTIVITY_EVENTS = ["click", "keydown", "mousemove", "touchstart"];

async function unlock() {
  const btn = $("btnUnlock");
  if (btn.disabled) return;
  setBusy(btn, true, t("unlocking"));
  $("unlockErr").textContent = "";
  const gen = state.lockGen;
  try {
    const text = await Platform.ksGet();
    const res = await later(() => W("importKeystore", text, $("unlockPw").value));
    $("unlockPw").value = "";
    if (gen !== state.lockGen) {
      // A lock came first: its start screen stands and the wallet just decrypted goes again.
      try {
        W("lock");
      } catch {}
      return;
    }
    opened(res.address);
  } catch (e) {
    $("unlockErr").textContent = errText(e);
  } finally {
    setBusy(btn, false);
  }
}

function lockWallet() {
  state.lockGen += 1;
  dropWaitingRequests();
  if (modalClose) {
    modalClose(false);
    $("mBody").replaceChildren();
  }
  try {
    W("lock");
  } catch {}
  state.address = null;
  state.balance = null;
  state.tokBal = new Map();
  state.tokAt = 0;
  $("sendTo").value = "";
  $("sendAmt").value = "";
  $("hist").replaceChildren();
  $("histInfo").textContent = "";
  $("sendErr").textContent = "";
  $("feeInfo").textContent = "";
  $("tokens").replaceChildren();
  $("tokInfo").textContent = "";
  clearImportFields();
  clearTimeout(state.idleTimer);
  state.idleTimer = null;
  if (clipTimer !== null) clearClipboard();
  $("vMain").classList.add("hidden");
  return startScreen();
}

const lockAll = () => lockWallet();

function resetIdle() {
  clearTimeout(state.idleTimer);
  state.idleTimer = state.address ? setTimeout(lockWallet, AUTO_LOCK_MS) : null;
}
