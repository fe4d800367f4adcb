// The page's one bridge to the desktop host and to the build's desktop configuration.
"use strict";
const Platform = (() => {
  const shell = globalThis.__DVRL_SHELL__;
  const cfg = globalThis.DVRL_DESKTOP;
  const desktop = !!(cfg && shell && typeof shell.invoke === "function");
  const failure = (e) => new Error(tErr(e instanceof Error ? e.message : String(e)));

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
    version: (cfg && cfg.version) || "0.0.0",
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
