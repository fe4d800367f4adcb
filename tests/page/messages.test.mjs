// Message lookup, error translation and the platform bridge's host members.
import { test } from "node:test";
import assert from "node:assert/strict";
import { fakeHost, loadPage } from "./lib/page.mjs";

test("t prefers the desktop variant and fills placeholders", () => {
  const page = loadPage({ parts: [] });
  const cases = [
    [["footer"], "Quantum-Safe ML-DSA-87 signatures. Transactions are signed on this computer. Testnet coins have no value."],
    [["ks_read_fail", "disk gone"], "Could not read the saved wallet: disk gone. If you create or import a wallet, the app keeps the old file."],
    [["no_such_key"], "no_such_key"],
    [["net_changed", 1, 2], "The network has been reset (was chain 1, now 2). Coins from the old test network do not carry over. Sending is paused until you confirm."],
    [["wasm_fail"], "Could not load the signing module: "],
    [["outdated"], "This app version is too old for the network. Download the latest version from dovrelaine.example before sending."],
  ];
  for (const [args, want] of cases) assert.equal(page.eval(`t(...${JSON.stringify(args)})`), want, args[0]);
  // Outside the desktop the plain key is used.
  assert.equal(loadPage({ parts: [], desktop: false }).eval('t("forget_link")'), "forget_link");
});

test("tErr translates known codes and leaves every other text alone", () => {
  const page = loadPage({ parts: [] });
  const cases = [
    ["E_KS_IO: Permission denied (os error 13)", "Could not read or write the wallet file: Permission denied (os error 13)"],
    ["E_KS_IO:", "Could not read or write the wallet file: "],
    ["E_KS_TOO_BIG", "Keystore data is too large."],
    ["E_CANCELLED", "Cancelled."],
    ["E_TX_PARAMS: data: too long", "Invalid transaction parameters."],
    ["E_CLIP", "E_CLIP"],
    ["E_UPDATE_FAILED: bad signature", "E_UPDATE_FAILED: bad signature"],
    ["E_ks_io: x", "E_ks_io: x"],
    ["std::bad_alloc: out of memory", "std::bad_alloc: out of memory"],
    ["missing argument 'json' for ks_save", "missing argument 'json' for ks_save"],
  ];
  for (const [msg, want] of cases) assert.equal(page.eval(`tErr(${JSON.stringify(msg)})`), want, msg);
});

test("applyI18n writes texts and placeholders as text", () => {
  const page = loadPage({ parts: [] });
  page.eval("applyI18n()");
  assert.equal(page.doc.title, "Dovrelaine Wallet (DVRL)");
  assert.equal(page.$("btnCreate").textContent, "Create new wallet");
  assert.equal(page.$("pw1").placeholder, "Password (at least 8 characters)");
  assert.equal(page.$("lnkForget").textContent, "Use a different wallet (remove this one from this computer)");
});

test("the bridge's host members answer and fail as the flows expect", async () => {
  const refuse = (text) => () => Promise.reject(text);
  const host = fakeHost({
    ks_load: "",
    ks_save: refuse("E_CANCELLED"),
    ks_delete: false,
    copy_secret: refuse("E_CLIP"),
    clear_secret: refuse("E_CLIP"),
  });
  const page = loadPage({ host, parts: [] });
  // Answers as objects of this realm, so that deepEqual compares only their members.
  const run = async (code) => ({
    ...(await page.eval(`(async () => { try { return { value: await ${code} }; } catch (e) { return { error: e.message }; } })()`)),
  });
  assert.deepEqual(await run("Platform.ksGet()"), { value: null });
  assert.deepEqual(await run('Platform.ksSet("{}")'), { error: "Cancelled." });
  assert.deepEqual({ ...host.calls.at(-1).args }, { json: "{}", lang: "en" });
  assert.deepEqual(await run("Platform.ksDelete()"), { value: false });
  assert.deepEqual(await run('Platform.copySecret("a b")'), { error: "E_CLIP" });
  assert.deepEqual(await run('Platform.clearSecret("native")'), { value: undefined });
  assert.equal(host.count("clear_secret"), 1);
  assert.equal(page.eval("Platform.version"), "0.1.11");
  assert.equal(page.eval("Platform.strongStorage"), true);
});

test("updateAvailable passes only three plain digit groups", async () => {
  const cases = [
    ["0.2.0", "0.2.0"],
    ["12345.0.99999", "12345.0.99999"],
    ["0.2", null],
    ["0.2.0-rc1", null],
    ["v0.2.0", null],
    [" 0.2.0", null],
    ["123456.0.0", null],
    ["٠.٢.٠", null],
    [20, null],
    [null, null],
  ];
  for (const [answer, want] of cases) {
    const page = loadPage({ host: fakeHost({ update_available: answer }), parts: [] });
    assert.equal(await page.eval("Platform.updateAvailable()"), want, String(answer));
  }
  const failing = loadPage({ host: fakeHost({ update_available: () => Promise.reject("boom") }), parts: [] });
  assert.equal(await failing.eval("Platform.updateAvailable()"), null);
  const web = loadPage({ host: fakeHost({ update_available: "0.2.0" }), desktop: false, parts: [] });
  assert.equal(await web.eval("Platform.updateAvailable()"), null);
});
