// The recovery phrase in the import view's field and the ways it could leave it: copy and cut
// from the keyboard and the context menu, a drag onto another program's window, and what the
// fields keep once the view is left. Real X input (xdotool); CLIPBOARD read by a second X client
// (xclip); the drop is taken by a window of another program (tests/host/probe/drop_probe.cpp).
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import path from "node:path";
import { buildDir } from "./lib/app.mjs";
import { createWallet, openWallet } from "./lib/wallet.mjs";
import { stopProcess, track, waitFor } from "./lib/webdriver.mjs";
import { mainWindows, otherWindows as mappedOtherThan } from "./lib/x11.mjs";
import { xInput } from "./lib/xinput.mjs";

const PASSWORD = "correct horse 42";
const MARK = "mark of another program";
const HINT = "x-kde-passwordManagerHint";
let app;
let h;
let x;
let win;
let main; // the main window's size
let phrase;

before(async () => {
  ({ app, h } = await openWallet());
  [main] = await mainWindows(app.env);
  win = main.id;
  x = xInput(app, h, win);
  // A phrase as the wallet writes them, learnt through the create view's copy button.
  await x.offerElsewhere("clipboard", MARK);
  await h.click("#btnCreate");
  await h.shown("vCreate");
  await h.click("#btnCopyWords");
  phrase = await waitFor(() => x.xclip("clipboard")?.split(" ").length === 34 && x.xclip("clipboard"), { timeout: 10000, message: "the copied phrase" });
  await h.click("#btnCreateCancel");
  await h.shown("vWelcome");
});
after(async () => {
  await app?.close();
});

const clipboard = (target) => x.xclip("clipboard", target);
const field = "#inMnemonic";
const fieldValue = () => h.exec("return document.querySelector(arguments[0]).value", [field]);

// The mapped top-level windows other than the main window: a context menu is one.
const otherWindows = () => mappedOtherThan(win, app.env);

async function showImport() {
  if (!(await h.visible("vImport"))) {
    await h.click("#btnImportExisting");
    await h.shown("vImport");
  }
  await h.click('.tab[data-pane="tMnemonic"]');
}

// The phrase in the field, all of it selected with the keyboard.
async function phraseSelected() {
  await h.setValue(field, phrase);
  await x.clicks(1, field, 0.5, 0.5);
  await x.keys("ctrl+a");
}

test("a copy or cut in the phrase field puts it on the clipboard marked secret, and it is taken back after 60 s", async () => {
  await showImport();
  const ways = [
    ["Ctrl+C", () => x.keys("ctrl+c"), phrase],
    ["the context menu's Copy", async () => {
      x.xdotool(...(await x.at(field, 0.3, 0.3)), "click", "3");
      await waitFor(() => otherWindows().length > 0, { timeout: 20000, message: "the field's context menu" });
      x.xdotool("key", "c"); // the item's mnemonic
      await waitFor(() => otherWindows().length === 0, { timeout: 20000, message: "the menu to close" });
    }, phrase],
    ["Ctrl+X", () => x.keys("ctrl+x"), ""],
  ];
  for (const [name, copy, left] of ways) {
    await phraseSelected();
    await x.offerElsewhere("clipboard", MARK);
    await copy();
    await waitFor(() => clipboard() !== MARK, { timeout: 10000, message: `${name}: the clipboard to change` });
    assert.equal(clipboard(), phrase, name);
    assert.match(clipboard("TARGETS"), new RegExp(HINT), `${name}: the secret mark`);
    assert.equal(clipboard(HINT), "secret", name);
    await waitFor(async () => (await fieldValue()) === left, { timeout: 10000, message: `${name}: the field's text` });
  }
  // Not left on the clipboard for good: the last copy is taken back a minute later.
  await waitFor(() => clipboard() === "", { timeout: 75000, interval: 500, message: "the clipboard to be cleared" });
});

test("nothing can be dragged out of the phrase field onto another program's window", async () => {
  await showImport();
  const probeAt = { x: main.width + 20, y: 100, w: 300, h: 300 };
  const probe = track(
    spawn(path.join(buildDir(), "tests", "host", "dvrl_drop_probe"), [probeAt.x, probeAt.y, probeAt.w, probeAt.h].map(String), {
      env: app.env,
      stdio: ["ignore", "pipe", "inherit"],
    }),
  );
  let out = "";
  probe.stdout.on("data", (d) => (out += d));
  try {
    await waitFor(() => out.includes("ready\n"), { timeout: 20000, message: "the drop window" });
    const dropped = () => out.split("\n").filter((l) => l.startsWith("text"));
    await h.exec(`window.__ends = 0;
      for (const ev of ["mouseup", "dragend"]) addEventListener(ev, () => window.__ends++, true);`);
    // Presses on `from`, moves past the drag threshold, then over the drop window, and lets go.
    const dragOut = async (from) => {
      const ends = await h.exec("return window.__ends");
      const [cx, cy] = [probeAt.x + probeAt.w / 2, probeAt.y + probeAt.h / 2];
      // The pause first: a press soon after a double click would count as a third click.
      x.xdotool(...from, "sleep", "0.7", "mousedown", "1", "sleep", "0.3", "mousemove_relative", "--", "15", "5", "sleep", "0.3",
        "mousemove", String(cx), String(cy), "sleep", "0.5", "mousemove", String(cx + 5), String(cy + 5), "sleep", "0.5", "mouseup", "1");
      await waitFor(async () => (await h.exec("return window.__ends")) > ends, { timeout: 20000, message: "the end of the drag" });
    };

    // A word of the view's heading can be dragged, so the drop window takes what is offered.
    await x.clicks(2, "#vImport h1", 0.5, 0.5, true);
    const word = await h.exec("return getSelection().toString()");
    assert.ok(word, "a word of the heading is selected");
    await dragOut(await x.at("#vImport h1", 0.5, 0.5, true));
    await waitFor(() => dropped().length === 1, { timeout: 20000, message: "the heading's word dropped" });
    assert.equal(dropped()[0], "text " + word);

    await phraseSelected();
    await dragOut(await x.at(field, 0.3, 0.2));
    await x.hostCaughtUp();
    assert.deepEqual(dropped(), ["text " + word], "what the drop window received from the field");
    assert.ok(!out.split("\n").filter((l) => l.startsWith("targets")).slice(1).length, "the field offered a drag");
  } finally {
    await stopProcess(probe);
  }
});

test("the import fields are emptied when the view is left and at a lock", async () => {
  const fields = { "#inMnemonic": phrase, "#inSeed": "ab".repeat(51), "#inKeyPw": "keystore password" };
  const values = () => h.exec("return arguments[0].map((c) => document.querySelector(c).value)", [Object.keys(fields)]);
  const empty = Object.keys(fields).map(() => "");
  const fill = async () => {
    for (const [css, value] of Object.entries(fields)) await h.setValue(css, value);
  };

  await showImport();
  await fill();
  await h.click("#btnImportBack");
  await h.shown("vWelcome");
  assert.deepEqual(await values(), empty, "after Back");

  // Whatever the fields might hold while a wallet is open goes with its lock.
  await createWallet(app, PASSWORD);
  await fill();
  await h.click("#btnLock");
  await h.shown("vUnlock");
  assert.deepEqual(await values(), empty, "after a lock");
});
