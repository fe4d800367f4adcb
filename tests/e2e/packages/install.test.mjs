// A Debian or RPM build's update in the real window: tools/test.sh runs this file on a build of
// each kind (-DDVRL_PACKAGE_KIND=deb, rpm). The local profile's feed is served over https from a
// test CA, signed with the test key that the profile trusts; stand-ins for pkexec, the password
// prompts, sudo, dpkg and rpm come first in the program's PATH and record what they were given.
// Usage: tests/e2e/run.sh build/deb tests/e2e/packages/install.test.mjs
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { alive, buildDir, launchApp, webProcesses } from "../lib/app.mjs";
import { TEST_KEY, feedEnv, feedUrl, makeTls, sign, startFeed } from "../lib/feed.mjs";
import { waitFor } from "../lib/webdriver.mjs";
import { windowsTitled } from "../lib/x11.mjs";

// The kind this build records.
const kind = /kPackageKind = "([^"]*)"/.exec(
  fs.readFileSync(path.join(buildDir(), "generated/settings/build_settings.h"), "utf8"),
)?.[1];
const tool = { deb: "dpkg", rpm: "rpm" }[kind];
const option = { deb: "-i", rpm: "-U" }[kind];
const other = kind === "deb" ? "rpm" : "deb";

const work = fs.mkdtempSync(path.join(os.tmpdir(), "dvrl-e2e-package-"));
const www = path.join(work, "www");
const bin = path.join(work, "bin");
const calls = path.join(work, "calls.log");
// The programs' own temporary folder, where a download is staged.
const tmp = path.join(work, "tmp");
// A stray APPIMAGE from the user's session (set by an AppImage that started the shell) must not
// decide what a system package's update replaces or where its build restarts from.
const decoy = path.join(work, "Decoy.AppImage");
const decoyRan = path.join(work, "decoy-ran");
const decoyScript = `#!/bin/sh\ntouch '${decoyRan}'\n`;
const kPassword = "correct horse battery";

// Packages as each kind's check sees them: a Debian archive, an RPM lead, an ELF executable.
const packages = {
  deb: Buffer.concat([Buffer.from("!<arch>\ndebian-binary   ", "latin1"), Buffer.alloc(3000, 0x64)]),
  rpm: Buffer.concat([Buffer.from([0xed, 0xab, 0xee, 0xdb]), Buffer.alloc(3000, 0x72)]),
  elf: Buffer.concat([Buffer.from("\x7fELF", "latin1"), Buffer.alloc(3000, 0x65)]),
};
const sha256 = (bytes) => createHash("sha256").update(bytes).digest("hex");
const entry = (name) => ({ url: feedUrl(name), signature: sign(TEST_KEY, path.join(www, name), "0.2.0") });

// The feed of the next start: version 0.2.0 with the given platform entries.
function offer(platforms) {
  fs.writeFileSync(path.join(www, "latest.json"), JSON.stringify({ version: "0.2.0", platforms }));
}

// The stand-ins each append one line per call: their name and arguments, the sha256 of the last
// argument when it is a file, and for sudo -S the line it read from its standard input. pkexec
// and sudo then run the rest as the real ones would, unless pkexec.exit holds a status.
function installTools() {
  fs.mkdirSync(bin);
  const head = `#!/bin/sh
last=; for a in "$@"; do last=$a; done
line="$(basename "$0") $*"
[ -f "$last" ] && line="$line	sha256=$(sha256sum < "$last" | cut -d' ' -f1)"
`;
  const record = `printf '%s\\n' "$line" >> '${calls}'\n`;
  const tools = {
    pkexec: `${record}[ -f '${work}/pkexec.exit' ] && exit "$(cat '${work}/pkexec.exit')"\nexec "$@"`,
    zenity: `${record}cat '${work}/password'`,
    kdialog: `${record}exit 1`,
    sudo: `if [ "$1" = -S ]; then shift; IFS= read -r pw; line="$line	stdin=$pw"; fi\n${record}exec "$@"`,
    dpkg: `${record}exit 0`,
    rpm: `${record}exit 0`,
  };
  for (const [name, body] of Object.entries(tools)) {
    fs.writeFileSync(path.join(bin, name), head + body + "\n", { mode: 0o755 });
  }
  fs.writeFileSync(decoy, decoyScript, { mode: 0o755 });
}

const programEnv = () => ({
  ...feedEnv(work),
  PATH: `${bin}:${process.env.PATH}`,
  TMPDIR: tmp,
  APPIMAGE: decoy,
});
const readCalls = () =>
  (fs.existsSync(calls) ? fs.readFileSync(calls, "utf8") : "").split("\n").filter(Boolean).map((l) => {
    const [argv, ...extra] = l.split("\t");
    return { argv, ...Object.fromEntries(extra.map((f) => f.split(/=(.*)/s).slice(0, 2))) };
  });
const stagingFolders = () => fs.readdirSync(tmp).filter((n) => /^dovrelaine-update-[A-Za-z0-9]{6}$/.test(n));
before(() => {
  assert.ok(tool, `${buildDir()} is a build of kind "${kind}": this file needs a deb or rpm build`);
  fs.mkdirSync(www);
  fs.mkdirSync(tmp, { mode: 0o700 });
  for (const [name, bytes] of Object.entries(packages)) fs.writeFileSync(path.join(www, name), bytes);
  makeTls(work);
  installTools();
});

let server;
after(async () => {
  await server?.stop();
  fs.rmSync(work, { recursive: true, force: true });
});

// Starts the program on the feed written last and waits for its banner.
async function startWithBanner() {
  fs.rmSync(calls, { force: true });
  server ??= await startFeed(www, work);
  const app = await launchApp({ env: programEnv() });
  try {
    await app.ready();
    const shown = (id) => app.session.execute("return !document.getElementById(arguments[0]).classList.contains('hidden')", [id]);
    await waitFor(async () => (await shown("updBanner")) && (await shown("btnUpdate")), {
      timeout: 60000,
      message: "the update banner",
    });
    assert.equal(await app.session.execute("return document.getElementById('updText').textContent"), "Update 0.2.0 available");
    return app;
  } catch (e) {
    await app.close().catch(() => {});
    throw e;
  }
}

const installCases = [
  {
    name: "pkexec installs the verified package",
    // The feed offers only this kind's own key.
    platforms: () => ({ [`linux-x86_64-${kind}`]: entry(kind) }),
    setUp: () => fs.rmSync(path.join(work, "pkexec.exit"), { force: true }),
    calls: (file, hash) => [
      { argv: `pkexec ${tool} ${option} ${file}`, sha256: hash },
      { argv: `${tool} ${option} ${file}`, sha256: hash },
    ],
  },
  {
    name: "pkexec refused: the password prompt, then sudo -S with the password on its standard input",
    // Every kind's entry and the plain key: this build takes its own.
    platforms: () => ({
      "linux-x86_64": entry("elf"),
      "linux-x86_64-appimage": entry("elf"),
      [`linux-x86_64-${other}`]: entry(other),
      [`linux-x86_64-${kind}`]: entry(kind),
    }),
    setUp: () => {
      fs.writeFileSync(path.join(work, "pkexec.exit"), "126");
      fs.writeFileSync(path.join(work, "password"), kPassword + "\n");
    },
    calls: (file, hash) => [
      { argv: `pkexec ${tool} ${option} ${file}`, sha256: hash },
      { argv: "zenity --password --title=Authentication Required --text=Enter your password to install the update:" },
      { argv: `sudo -S ${tool} ${option} ${file}`, sha256: hash, stdin: kPassword },
      { argv: `${tool} ${option} ${file}`, sha256: hash },
    ],
  },
];

// A property of the test's own on a window: the program's new window will not have it, whatever
// id the server gives it.
const markOld = (id, env) => execFileSync("xprop", ["-id", id, "-f", "_DVRL_OLD", "8s", "-set", "_DVRL_OLD", "1"], { env });
const marked = (id, env) => !/not found|no such atom/.test(execFileSync("xprop", ["-id", id, "_DVRL_OLD"], { env, encoding: "utf8" }));

for (const c of installCases) {
  test(`${kind} build: ${c.name}, and the program restarts`, async () => {
    offer(c.platforms());
    c.setUp();
    const app = await startWithBanner();
    try {
      const [{ id: oldWindow }] = windowsTitled("Dovrelaine Wallet", app.env);
      markOld(oldWindow, app.env);
      const [oldWeb] = webProcesses(app.pid);
      assert.ok(oldWeb);
      await app.session.click(await app.session.find("#btnUpdate"));

      // The old program ends: its web process goes with it. Staging is checked at once: the new
      // start would clear what the old one left.
      await waitFor(() => !alive(oldWeb), { message: "the old program's web process to end" });
      assert.deepEqual(stagingFolders(), []);
      const fresh = () => windowsTitled("Dovrelaine Wallet", app.env).filter((w) => !marked(w.id, app.env));
      await waitFor(() => fresh().length || fs.existsSync(decoyRan) || !alive(app.pid), { message: "the restarted program's window" });
      assert.equal(fs.readFileSync(decoy, "utf8"), decoyScript, "the update replaced $APPIMAGE");
      assert.equal(fs.existsSync(decoyRan), false, "the restart started $APPIMAGE");
      // Started again in place, from its own file, with a page of its own.
      assert.ok(alive(app.pid), "the program did not come back");
      assert.equal(fs.readlinkSync(`/proc/${app.pid}/exe`), fs.realpathSync(path.join(buildDir(), "host/dovrelaine-wallet")));
      await waitFor(() => webProcesses(app.pid).some((p) => p !== oldWeb && alive(p)), { message: "the new page's web process" });

      const got = readCalls();
      const file = got[0]?.argv.split(" ").at(-1) ?? "";
      // A fresh staging folder of this run, with the package named after the kind.
      assert.equal(path.dirname(path.dirname(file)), tmp);
      assert.match(path.relative(tmp, file), new RegExp(`^dovrelaine-update-[A-Za-z0-9]{6}/package\\.${kind}$`));
      assert.deepEqual(got, c.calls(file, sha256(packages[kind])));
      assert.deepEqual(stagingFolders(), []);
      assert.equal(app.driver.log().includes(kPassword), false, "the password in the program's output");
    } finally {
      // The driver's session went with the old program: the new one is ended here.
      if (alive(app.pid)) process.kill(app.pid, "SIGTERM");
      await app.close();
    }
  });
}

const wrongKinds = [
  { name: other === "deb" ? "a Debian package" : "an RPM package", file: other },
  { name: "an ELF executable", file: "elf" },
];

for (const w of wrongKinds) {
  test(`${kind} build: ${w.name} under its own key is refused before any tool runs`, async () => {
    offer({ [`linux-x86_64-${kind}`]: entry(w.file) });
    fs.rmSync(path.join(work, "pkexec.exit"), { force: true });
    const app = await startWithBanner();
    try {
      await app.session.click(await app.session.find("#btnUpdate"));
      await waitFor(async () => (await app.session.execute("return document.getElementById('updText').textContent")) === "Update failed. Try again later.", {
        message: "the failure text",
      });
      assert.deepEqual(await app.invoke("update_install", {}), { ok: false, error: "E_UPDATE_FAILED: invalid updater binary format" });
      assert.deepEqual(readCalls(), []);
      assert.deepEqual(stagingFolders(), []);
      // Still offered, and still running.
      assert.deepEqual(await app.invoke("update_available", {}), { ok: true, value: "0.2.0" });
    } finally {
      await app.close();
    }
  });
}
