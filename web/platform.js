// The page's one bridge to the desktop host and to the build's desktop configuration.
"use strict";

// Compares two dotted versions by their first three numbers (a missing or unreadable part is 0):
// negative when a is older than b, 0 when equal, positive when newer.
function cmpVersion(a, b) {
  const parts = (v) => String(v).split(".").map((p) => parseInt(p, 10) || 0);
  const x = parts(a);
  const y = parts(b);
  for (let i = 0; i < 3; i++) {
    const d = (x[i] || 0) - (y[i] || 0);
    if (d !== 0) return d;
  }
  return 0;
}

const Platform = (() => {
  const shell = globalThis.__DVRL_SHELL__;
  const cfg = globalThis.DVRL_DESKTOP;
  const desktop = !!(cfg && shell && typeof shell.invoke === "function");
  const version = (cfg && cfg.version) || "0.0.0";
  // The wallet server's base address, fixed for the page's life: every server path hangs off it.
  const apiBase = String((cfg && cfg.apiBase) || "").replace(/([^/])$/, "$1/") || "/";
  const failure = (e) => new Error(tErr(e instanceof Error ? e.message : String(e)));
  let primaryGuarded = null; // unknown at start: the host may keep the state of an earlier page

  // A host command; a failure rejects with an Error carrying the translated text.
  async function invoke(cmd, args = {}) {
    try {
      return await shell.invoke(cmd, args);
    } catch (e) {
      throw failure(e);
    }
  }

  return Object.freeze({
    desktop,
    version,
    chains: (cfg && cfg.chains) || Object.freeze({}),
    api: (path) => apiBase + path,
    // True when the server's configuration asks for a newer version than this one.
    outdated: (c) => !!(c && c.minDesktopVersion) && cmpVersion(version, c.minDesktopVersion) < 0,
    strongStorage: desktop,
    invoke,
    async ksGet() {
      const text = await invoke("ks_load");
      return text ? text : null;
    },
    ksSet: (json) => invoke("ks_save", { json, lang: LANG }),
    ksDelete: () => invoke("ks_delete", { lang: LANG }),
    saveBackup: (json, name) => invoke("save_backup", { json, name }),
    async copySecret(text) {
      try {
        await shell.invoke("copy_secret", { text });
      } catch (e) {
        throw failure(e);
      }
      return "native";
    },
    async clearSecret(mode) {
      if (mode !== "native") return;
      try {
        await shell.invoke("clear_secret", {});
      } catch {
        // The host clears only its own secret; there is nothing the page could do about a failure.
      }
    },
    // While on, the web view offers no selection as X11's primary selection, which is never
    // marked secret nor cleared. Not awaited: the host takes the page's messages in order, so it
    // is in force before anything the user selects afterwards.
    guardPrimary(on) {
      if (!desktop || primaryGuarded === on) return;
      primaryGuarded = on;
      shell.invoke("guard_primary", { on }).catch(() => {});
    },
    // The offered version, or null: anything but three plain digit groups counts as no update.
    async updateAvailable() {
      if (!desktop) return null;
      try {
        const v = await shell.invoke("update_available", {});
        return typeof v === "string" && /^\d{1,5}\.\d{1,5}\.\d{1,5}$/.test(v) ? v : null;
      } catch {
        return null;
      }
    },
    installUpdate: () => invoke("update_install", {}),
  });
})();
