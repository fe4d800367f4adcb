// The in-page dialog: OK with and without an action, failures, cancel during an action, a lock.
import { test } from "node:test";
import assert from "node:assert/strict";
import { loadPage, settle } from "./lib/page.mjs";

// A page with a dialog open whose action waits for the test: resolve() or reject(text).
function openWithAction(page) {
  page.eval(`
    applyI18n();
    globalThis.runs = 0;
    globalThis.result = modal("Title", [el("p", "", "<b>body</b>")], "Go", () => {
      runs++;
      return new Promise((res, rej) => { globalThis.finish = { res, rej }; });
    });
    result.then((v) => (globalThis.answer = v));`);
}

test("OK runs the action once while busy; a failure keeps the dialog open with its message", async () => {
  const page = loadPage();
  openWithAction(page);
  assert.ok(page.visible("modal"));
  assert.equal(page.$("mBody").innerHTML, "<p>&lt;b&gt;body&lt;/b&gt;</p>");
  page.click("mOk");
  page.click("mOk");
  assert.equal(page.eval("runs"), 1);
  assert.equal(page.$("mOk").textContent, "Working…");
  assert.equal(page.$("mOk").disabled, true);

  page.eval('finish.rej(new Error("Wrong password or damaged keystore file."))');
  await settle();
  assert.ok(page.visible("modal"));
  assert.equal(page.$("mErr").textContent, "Wrong password or damaged keystore file.");
  assert.deepEqual([page.$("mOk").textContent, page.$("mOk").disabled], ["Go", false]);

  page.click("mOk");
  assert.equal(page.eval("runs"), 2);
  assert.equal(page.$("mErr").textContent, "Wrong password or damaged keystore file.", "kept until the next outcome");
  page.eval("finish.res()");
  await settle();
  assert.equal(page.eval("answer"), true);
  assert.ok(!page.visible("modal"));
});

test("Cancel during an action answers false at once and drops the action's outcome", async () => {
  const page = loadPage();
  openWithAction(page);
  page.click("mOk");
  page.click("mCancel");
  await settle();
  assert.equal(page.eval("answer"), false);
  assert.ok(!page.visible("modal"));
  // A later dialog is not touched by the first one's late success.
  page.eval('globalThis.second = modal("Next", []); second.then((v) => (globalThis.secondAnswer = v));');
  page.eval("finish.res()");
  await settle();
  assert.ok(page.visible("modal"));
  assert.equal(page.$("mTitle").textContent, "Next");
  assert.equal(page.$("mOk").textContent, "Confirm");
  assert.equal(page.eval("globalThis.secondAnswer"), undefined);
  page.click("mOk");
  await settle();
  assert.equal(page.eval("secondAnswer"), true);
});

test("a lock closes the open dialog with false and empties its body", async () => {
  const page = loadPage();
  page.eval("applyI18n(); wire();");
  page.eval('globalThis.result = modal("Show", [pwInput("Wallet password")], "Show"); result.then((v) => (globalThis.answer = v));');
  page.doc.querySelector("#mBody input").value = "hunter22";
  await page.eval("lockWallet()");
  assert.equal(page.eval("answer"), false);
  assert.ok(!page.visible("modal"));
  assert.equal(page.$("mBody").childNodes.length, 0);
  assert.deepEqual(page.core.calls, ["lock"]);
});

test("an open dialog owns the keyboard: page inert, focus inside, Escape cancels, Enter in a field is OK, focus returns", async () => {
  const page = loadPage();
  page.eval("applyI18n(); wire();");
  page.$("btnShowWords").focus();
  page.eval('globalThis.result = modal("Show", [pwInput("Wallet password")], "Show"); result.then((v) => (globalThis.answer = v));');
  const field = page.doc.querySelector("#mBody input");
  assert.equal(page.doc.activeElement, field);
  for (const n of page.doc.body.children) assert.equal(n.hasAttribute("inert"), n.id !== "modal", n.tagName + "#" + n.id);
  field.dispatchEvent(new page.win.KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
  await settle();
  assert.equal(page.eval("answer"), false);
  assert.ok(!page.visible("modal"));
  assert.equal(page.doc.querySelectorAll("[inert]").length, 0);
  assert.equal(page.doc.activeElement, page.$("btnShowWords"));

  page.eval('globalThis.result = modal("Again", [pwInput("Wallet password")], "Go"); result.then((v) => (globalThis.answer = v));');
  page.doc.querySelector("#mBody input").dispatchEvent(new page.win.KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
  await settle();
  assert.equal(page.eval("answer"), true);
  // Without a field the dialog itself takes the focus, so no key lands on OK by accident.
  page.eval('modal("Notice", [el("p", "", "x")], "Done")');
  assert.equal(page.doc.activeElement, page.doc.querySelector("#modal .dialog"));
});

test("focus returns to a busy button that opened the dialog once its step enables it again", async () => {
  const page = loadPage();
  page.eval("applyI18n(); wire();");
  const btn = page.$("btnReview");
  btn.focus();
  page.eval(`setBusy($("btnReview"), true);
    modal("Confirm", [], "Go").then(() => setBusy($("btnReview"), false));`);
  page.doc.querySelector("#modal .dialog").dispatchEvent(new page.win.KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
  await settle();
  await new Promise((r) => setTimeout(r, 10));
  assert.equal(btn.disabled, false);
  assert.equal(page.doc.activeElement, btn);
});

test("a dialog opened over another closes the first: its action can never run for the second", async () => {
  const page = loadPage();
  page.eval(`applyI18n();
    globalThis.ran = [];
    globalThis.first = modal("First", [], "One", async () => { ran.push("first"); });
    first.then((v) => (globalThis.firstAnswer = v));
    globalThis.second = modal("Second", [], "Two", async () => { ran.push("second"); });
    second.then((v) => (globalThis.secondAnswer = v));`);
  await settle();
  assert.equal(page.eval("firstAnswer"), false);
  assert.ok(page.visible("modal"));
  assert.equal(page.doc.querySelectorAll("[inert]").length, page.doc.body.children.length - 1);
  page.click("mOk");
  await settle();
  assert.equal(page.eval("ran.join()"), "second");
  assert.equal(page.eval("secondAnswer"), true);
  assert.ok(!page.visible("modal"));
});
