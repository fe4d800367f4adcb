// A stand-in for the desktop's default browser: a handler registered for https (and for http
// and mailto, to show that those are never handed over) in throw-away XDG folders. Every link
// it receives is appended to a log file.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

export function installUrlHandler() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), "dvrl-handler-"));
  const apps = path.join(root, "share", "applications");
  const config = path.join(root, "config");
  fs.mkdirSync(apps, { recursive: true });
  fs.mkdirSync(config, { recursive: true });
  const log = path.join(root, "opened.log");
  const script = path.join(root, "record.sh");
  fs.writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${log}'\n`, { mode: 0o755 });
  const kinds = ["https", "http", "mailto", "file"].map((s) => `x-scheme-handler/${s}`);
  fs.writeFileSync(
    path.join(apps, "dvrl-test-browser.desktop"),
    `[Desktop Entry]\nType=Application\nName=Test browser\nExec=${script} %u\n` +
      `MimeType=${kinds.join(";")};\nNoDisplay=true\n`,
  );
  const defaults = kinds.map((k) => `${k}=dvrl-test-browser.desktop`).join("\n");
  fs.writeFileSync(path.join(config, "mimeapps.list"), `[Default Applications]\n${defaults}\n`);
  return {
    // Overrides for the program's environment.
    env: {
      // The system folders stay for GSettings schemas; mimeapps.list makes ours the default.
      XDG_DATA_DIRS: `${path.join(root, "share")}:/usr/local/share:/usr/share`,
      XDG_DATA_HOME: path.join(root, "share"),
      XDG_CONFIG_HOME: config,
      XDG_CONFIG_DIRS: config,
    },
    opened: () => (fs.existsSync(log) ? fs.readFileSync(log, "utf8").split("\n").filter(Boolean) : []),
    remove: () => fs.rmSync(root, { recursive: true, force: true }),
  };
}
