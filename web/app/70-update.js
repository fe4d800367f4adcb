// Asking the host for a found update and offering it in the banner.
"use strict";

const UPDATE_POLLS_MS = [3000, 8000, 20000, 45000];
const UPDATE_EVERY_MS = 10 * 60 * 1000;

const upd = { version: null, busy: false };

function renderUpdate() {
  if (upd.version !== null) {
    $("updText").textContent = upd.busy
      ? "Updating… the app will reopen"
      : "Update " + upd.version + " available";
  }
  $("btnUpdate").classList.toggle("hidden", upd.busy);
  $("updBanner").classList.toggle("hidden", upd.version === null);
}

async function pollUpdate() {
  if (upd.busy) return;
  const version = await Platform.updateAvailable();
  if (upd.busy) return; // an installation started while the host answered
  upd.version = version;
  renderUpdate();
}

async function installUpdate() {
  if (upd.busy || upd.version === null) return;
  upd.busy = true;
  renderUpdate();
  try {
    await Platform.installUpdate(); // on success the program restarts and this never returns
  } catch {
    upd.busy = false;
    renderUpdate();
    $("updText").textContent = "Update failed. Try again later.";
  }
}

function startUpdatePolling() {
  $("btnUpdate").addEventListener("click", installUpdate);
  if (!Platform.desktop) return;
  for (const ms of UPDATE_POLLS_MS) setTimeout(pollUpdate, ms);
  setInterval(pollUpdate, UPDATE_EVERY_MS);
}
