// The update service in the real program (local profile: the feed on https://127.0.0.1:47980),
// trusted through a throwaway test CA. The package here is signed by a key of its own, not by the
// one the profile trusts, so it must be refused and the AppImage left as it was.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { alive, launchApp } from "./lib/app.mjs";
import { feedEnv, feedUrl, makeKey, makeTls, sign, startFeed } from "./lib/feed.mjs";
import { waitFor } from "./lib/webdriver.mjs";

const work = fs.mkdtempSync(path.join(os.tmpdir(), "dvrl-e2e-updater-"));
const www = path.join(work, "www");
const appimage = path.join(work, "Dovrelaine.AppImage");
const oldBytes = Buffer.concat([Buffer.from("\x7fELF", "latin1"), Buffer.alloc(1000, 0x6f)]);
let server;
let app;
// The programs' own temporary folder, where a download is staged.
const tmp = path.join(work, "tmp");
const programEnv = () => ({ ...feedEnv(work), APPIMAGE: appimage, TMPDIR: tmp });

function offerSignedByAnotherKey() {
  fs.mkdirSync(www);
  const pkg = Buffer.concat([Buffer.from("\x7fELF", "latin1"), Buffer.alloc(4000, 0x6e)]);
  fs.writeFileSync(path.join(www, "pkg"), pkg);
  const feed = {
    version: "v0.2.0",
    notes: "test release",
    pub_date: "2026-12-01T10:00:00Z",
    platforms: {
      "linux-x86_64-appimage": { url: feedUrl("pkg"), signature: sign(makeKey(work, "other"), path.join(www, "pkg"), "0.2.0") },
    },
  };
  fs.writeFileSync(path.join(www, "latest.json"), JSON.stringify(feed));
}

before(async () => {
  makeTls(work);
  offerSignedByAnotherKey();
  fs.writeFileSync(appimage, oldBytes, { mode: 0o755 });
  server = await startFeed(www, work);
  fs.mkdirSync(tmp, { mode: 0o700 });
  app = await launchApp({ env: programEnv() });
  await app.ready();
});

after(async () => {
  await app?.close();
  await server?.stop();
  fs.rmSync(work, { recursive: true, force: true });
});

test("the background check offers the feed's newer version to the page", async () => {
  const answer = await waitFor(async () => {
    const r = await app.invoke("update_available", {});
    return r.ok && r.value !== null && r;
  }, { timeout: 15000, message: "update_available to offer a version" });
  assert.deepEqual(answer, { ok: true, value: "0.2.0" });
  const log = fs.readFileSync(path.join(www, "requests.log"), "utf8");
  assert.match(log, /^\/latest\.json accept=application\/json$/m);
});

test("a package not signed by the trusted key is not installed", async () => {
  const r = await app.invoke("update_install", {});
  assert.equal(r.ok, false);
  assert.match(r.error, /^E_UPDATE_FAILED: the signature was made with another key/);
  assert.deepEqual(fs.readFileSync(appimage), oldBytes);
  assert.equal(fs.statSync(appimage).mode & 0o7777, 0o755);
  const log = fs.readFileSync(path.join(www, "requests.log"), "utf8");
  assert.match(log, /^\/pkg accept=application\/octet-stream$/m);
  // Still offered: the page may try again.
  assert.deepEqual(await app.invoke("update_available", {}), { ok: true, value: "0.2.0" });
});

const stagingFolders = () => fs.readdirSync(tmp).filter((n) => /^dovrelaine-update-[A-Za-z0-9]{6}$/.test(n));
const shown = (id) => app.session.execute("return !document.getElementById(arguments[0]).classList.contains('hidden')", [id]);
const bannerText = () => app.session.execute("return document.getElementById('updText').textContent");

test("a download too slow ever to finish gives up, and the banner's button comes back", async () => {
  // 2 bytes a second with the full size announced: it would take over half an hour.
  fs.writeFileSync(path.join(www, "pkg.rate"), "2");
  try {
    await waitFor(async () => (await shown("btnUpdate")) && (await shown("updBanner")), { timeout: 60000, message: "the update banner" });
    const clicked = Date.now();
    await app.session.click(await app.session.find("#btnUpdate"));
    await waitFor(async () => (await bannerText()) === "Updating… the app will reopen", { message: "the installing text" });
    assert.equal(await shown("btnUpdate"), false);
    await waitFor(async () => (await bannerText()) === "Update failed. Try again later.", {
      timeout: 240000,
      interval: 500,
      message: "the slow download to give up within four minutes of the click",
    });
    const seconds = (Date.now() - clicked) / 1000;
    console.log(`[ figures ] a download at 2 bytes a second gave up ${seconds.toFixed(1)} s after the click`);
    assert.equal(await shown("btnUpdate"), true);
    assert.deepEqual(fs.readFileSync(appimage), oldBytes);
    assert.deepEqual(stagingFolders(), []);
    assert.deepEqual(await app.invoke("update_available", {}), { ok: true, value: "0.2.0" });
  } finally {
    fs.rmSync(path.join(www, "pkg.rate"), { force: true });
  }
});

test("a kill during a download leaves no staging folder after the next start", async () => {
  // The download stops after its first bytes and stays open, as a large one would be midway.
  fs.writeFileSync(path.join(www, "pkg.stall"), "2000");
  let killed;
  let again;
  try {
    killed = await launchApp({ env: programEnv() });
    await killed.ready();
    await waitFor(async () => {
      const r = await killed.invoke("update_available", {});
      return r.ok && r.value === "0.2.0";
    }, { timeout: 15000, message: "the update to be offered" });
    killed.invoke("update_install", {}).catch(() => {});
    const partial = await waitFor(() => stagingFolders().find((d) => {
      try {
        return fs.statSync(path.join(tmp, d, "new_app.AppImage")).size === 2000;
      } catch {
        return false;
      }
    }), { timeout: 30000, message: "the partial download in its staging folder" });
    process.kill(killed.pid, "SIGKILL");
    await waitFor(() => !alive(killed.pid), { timeout: 10000, message: "the program to die" });
    const left = stagingFolders();
    assert.deepEqual(left, [partial], "the kill leaves the partial download");
    await killed.close().catch(() => {});
    killed = null;

    again = await launchApp({ env: programEnv() });
    await again.ready();
    await waitFor(() => stagingFolders().length === 0, { timeout: 30000, message: "the next start to remove the staging folder" });
    console.log(`[ figures ] staging folders after a kill: ${left.length}; after the next start: ${stagingFolders().length}`);
    assert.deepEqual(fs.readFileSync(appimage), oldBytes);
  } finally {
    fs.rmSync(path.join(www, "pkg.stall"), { force: true });
    await killed?.close().catch(() => {});
    await again?.close();
  }
});
