// The page's one bridge to the desktop host and to the build's desktop configuration.
"use strict";
const Platform = (() => {
  const shell = globalThis.__DVRL_SHELL__;
  const cfg = globalThis.DVRL_DESKTOP;
  const desktop = !!(cfg && shell && typeof shell.invoke === "function");

  // A host command; a failure rejects with an Error carrying the translated text.
  async function invoke(cmd, args = {}) {
    try {
      return await shell.invoke(cmd, args);
    } catch (e) {
      throw new Error(tErr(e instanceof Error ? e.message : String(e)));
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
        throw new Error(tErr(e instanceof Error ? e.message : String(e)));
      }
      return "native";
    },
    async clearSecret(mode) {
      if (mode !== "native") return;
      try { await shell.invoke("clear_secret", {}); } catch (e) { /* ignored by design */ }
    },
  });
})();
