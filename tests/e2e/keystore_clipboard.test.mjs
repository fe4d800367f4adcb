// The keystore commands, the backup and the secret clipboard in the real program: the native
// dialogs are answered from the keyboard of the X server (xdotool), the clipboard is read by a
// second X client (xclip).
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { launchApp } from "./lib/app.mjs";
import { sleep, waitFor } from "./lib/webdriver.mjs";
import { clientRuns, windowsTitled } from "./lib/x11.mjs";

let app;
before(async () => {
  app = await launchApp();
  await app.ready();
});
after(async () => {
  await app?.close();
});

const doc = (digits, salt = "00") =>
  JSON.stringify({
    address: "Q" + digits,
    crypto: { cipher: "aes-256-gcm", ciphertext: "ab", cipherparams: { iv: "01" }, kdf: "argon2id",
      kdfparams: { dklen: 32, m: 65536, p: 1, salt, t: 3 } },
    id: "x",
    version: 1,
  });
const walletA = doc("a".repeat(128));
const walletB = doc("0123456789" + "c".repeat(110) + "fedcba98");

// Starts a command without waiting for it (a dialog may hold it); answer() collects the result.
async function start(cmd, args) {
  const slot = "r" + Math.random().toString(36).slice(2);
  await app.session.execute(
    `const [slot, cmd, args] = arguments; window[slot] = undefined;
     window.__DVRL_SHELL__.invoke(cmd, args).then((value) => (window[slot] = { ok: true, value }),
       (error) => (window[slot] = { ok: false, error: String(error) }));`,
    [slot, cmd, args],
  );
  return {
    answer: () =>
      waitFor(() => app.session.execute("return window[arguments[0]] ?? null", [slot]), {
        message: `the answer of ${cmd}`,
      }),
  };
}

const xdotool = (...args) => execFileSync("xdotool", args, { env: app.env, encoding: "utf8", timeout: 30000 });

// Focuses the dialog window titled `title` and types the keys into it.
async function answerDialog(title, keys) {
  const [win] = await waitFor(() => windowsTitled(title, app.env).length && windowsTitled(title, app.env), {
    message: `the dialog "${title}"`,
  });
  await sleep(300); // let GTK settle its focus
  // One chain, so nothing can take the focus between focusing and typing.
  xdotool("windowfocus", "--sync", win.id, "key", "--delay", "100", ...keys);
  await waitFor(() => windowsTitled(title, app.env).length === 0, { message: "the dialog to close" });
}

const storeDir = () => {
  const base = app.env.XDG_DATA_HOME;
  const found = fs.readdirSync(base).map((d) => path.join(base, d))
    .find((d) => fs.existsSync(path.join(d, "keystore.json")) || fs.readdirSync(d).some((n) => n.startsWith("keystore.json.")));
  assert.ok(found, "the data directory holds the keystore");
  return found;
};
const archives = (tag) => fs.readdirSync(storeDir()).filter((n) => n.startsWith(`keystore.json.${tag}-`));

const clip = (target, env = app.env) => {
  const args = ["-o", "-selection", "clipboard", ...(target ? ["-t", target] : [])];
  const r = spawnSync("xclip", args, { env, encoding: "utf8", timeout: 5000 });
  return r.status === 0 ? r.stdout : null; // null: nobody owns the clipboard
};

// Another program copies `text`; resolves once the X server has that program as the owner
// (xclip hands the selection to a background copy of itself, which may not have asked yet).
async function copyElsewhere(text, env) {
  execFileSync("sh", ["-c", 'printf %s "$1" | xclip -i -selection clipboard >/dev/null 2>&1', "sh", text], { env, timeout: 10000 });
  await waitFor(() => clip(undefined, env) === text, { message: `another program's "${text}" on the clipboard` });
}

test("ks_save over a different wallet asks in the replace dialog; Cancel keeps, Replace archives", async () => {
  assert.deepEqual(await (await start("ks_save", { json: walletA, lang: "en" })).answer(), { ok: true, value: null });
  assert.equal(fs.statSync(storeDir()).mode & 0o777, 0o700);

  let save = await start("ks_save", { json: walletB, lang: "en" });
  await answerDialog("Replace the wallet on this computer?", ["Escape"]);
  assert.deepEqual(await save.answer(), { ok: false, error: "E_CANCELLED" });
  assert.equal(fs.readFileSync(path.join(storeDir(), "keystore.json"), "utf8"), walletA);

  save = await start("ks_save", { json: walletB, lang: "vi" });
  await answerDialog("Thay ví trên máy này?", ["Tab", "Return"]); // from Cancel to "Thay ví"
  assert.deepEqual(await save.answer(), { ok: true, value: null });
  assert.equal(archives("old").length, 1);
  assert.equal(fs.readFileSync(path.join(storeDir(), archives("old")[0]), "utf8"), walletA);
  assert.deepEqual(await app.invoke("ks_load", {}), { ok: true, value: walletB });
});

test("ks_delete asks in the remove dialog and archives the wallet as removed", async () => {
  let del = await start("ks_delete", { lang: "en" });
  await answerDialog("Remove wallet from this computer?", ["Return"]); // the default keeps it
  assert.deepEqual(await del.answer(), { ok: true, value: false });

  del = await start("ks_delete", { lang: "en" });
  await answerDialog("Remove wallet from this computer?", ["Tab", "Return"]);
  assert.deepEqual(await del.answer(), { ok: true, value: true });
  assert.deepEqual(await app.invoke("ks_load", {}), { ok: true, value: null });
  assert.equal(archives("removed").length, 1);
  assert.deepEqual(await app.invoke("ks_delete", { lang: "en" }), { ok: true, value: true });
});

test("save_backup offers the cleaned name and writes the chosen file", async () => {
  const folder = fs.mkdtempSync(path.join(app.env.HOME, "backup-"));
  const before = new Set(execFileSync("xwininfo", ["-root", "-children"], { env: app.env, encoding: "utf8" }).match(/0x[0-9a-f]+/g));
  const save = await start("save_backup", { json: walletA, name: "../my wallet.json" });
  // The chooser has no title: find the new top-level window and type the folder in front of the
  // suggested name, which the name entry holds.
  const win = await waitFor(() => {
    const ids = execFileSync("xwininfo", ["-root", "-children"], { env: app.env, encoding: "utf8" }).match(/0x[0-9a-f]+/g) ?? [];
    return ids.find((id) => !before.has(id) && /IsViewable/.test(execFileSync("xwininfo", ["-id", id], { env: app.env, encoding: "utf8" })));
  }, { message: "the save dialog" });
  await sleep(500);
  xdotool("windowfocus", "--sync", win, "key", "Home", "type", "--delay", "20", folder + "/");
  await sleep(200);
  xdotool("windowfocus", "--sync", win, "key", "Return");
  assert.deepEqual(await save.answer(), { ok: true, value: true });
  assert.equal(fs.readFileSync(path.join(folder, "mywallet.json"), "utf8"), walletA);
  assert.deepEqual(await app.invoke("save_backup", { json: "{}", name: "x.json" }), { ok: false, error: "E_KS_INVALID" });
});

test("copy_secret marks the secret; clear_secret takes back only its own text", async () => {
  assert.deepEqual(await app.invoke("copy_secret", { text: "word1 word2 word3" }), { ok: true, value: null });
  assert.equal(clip(), "word1 word2 word3");
  assert.match(clip("TARGETS"), /x-kde-passwordManagerHint/);
  assert.equal(clip("x-kde-passwordManagerHint"), "secret");
  assert.deepEqual(await app.invoke("clear_secret", {}), { ok: true, value: null });
  assert.equal(clip(), "");

  assert.deepEqual(await app.invoke("copy_secret", { text: "word1 word2 word3" }), { ok: true, value: null });
  await copyElsewhere("grocery list", app.env);
  assert.deepEqual(await app.invoke("clear_secret", {}), { ok: true, value: null });
  assert.equal(clip(), "grocery list");
  assert.deepEqual(await app.invoke("copy_secret", { text: "" }), { ok: false, error: "E_CLIP" });
});

test("closing the window takes back the copied secret and leaves another program's text", async () => {
  // Without a clipboard manager the X server forgets the selection once the program is gone, so
  // this run checks that the exit is clean and the secret is not left behind; the second run
  // checks that text copied by another program survives the exit hook.
  assert.deepEqual(await app.invoke("copy_secret", { text: "last phrase" }), { ok: true, value: null });
  assert.equal(clip(), "last phrase");
  await app.session.delete();
  await waitFor(() => clip() !== "last phrase", { message: "the secret to leave the clipboard" });

  const second = await launchApp();
  try {
    await second.ready();
    const r = await second.session.executeAsync(
      `const done = arguments[0];
       window.__DVRL_SHELL__.invoke("copy_secret", { text: "another phrase" }).then(() => done("ok"), (e) => done(String(e)));`,
    );
    assert.equal(r, "ok");
    await copyElsewhere("my notes", second.env);
    await second.session.delete();
    // The session ends before the program does; its exit hook has run once it is gone.
    await waitFor(() => !clientRuns("dovrelaine-wallet", second.env), { message: "the program to end" });
    assert.equal(clip(undefined, second.env), "my notes");
  } finally {
    await second.close();
  }
});
