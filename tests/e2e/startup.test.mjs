// The start-up's failure paths, through the real start-up with a changed configuration
// (tests/host/probe/app_probe.cpp), a start without any session bus, the rendering path, and a
// test build started by hand being an ordinary window.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { alive, buildDir, makeEnv, programPath, removeHome, runProgram, startBus, startX, webProcesses } from "./lib/app.mjs";
import { stopProcess, track, waitFor } from "./lib/webdriver.mjs";
import { countPixels, mainWindows, windowsTitled } from "./lib/x11.mjs";

const probe = () => path.join(buildDir(), "tests", "host", "dvrl_app_probe");

async function runProbe(mode) {
  const bus = await startBus();
  const env = makeEnv(bus.address);
  try {
    return await runProgram(probe(), [mode], env, { timeout: 20000 });
  } finally {
    await bus.stop();
    removeHome(env);
  }
}

test("a configuration without a window labelled main ends at setup", async () => {
  const r = await runProbe("no-main-window");
  assert.notEqual(r.code, 0);
  assert.match(r.stderr, /Failed to setup app: missing main window config/);
});

test("a failed build ends with status 101", async () => {
  const cases = [
    ["unknown-page", /window main: missing\.html is not among the embedded assets/],
    ["bad-identifier", /^error while building Dovrelaine Wallet: invalid application identifier/m],
  ];
  for (const [mode, message] of cases) {
    const r = await runProbe(mode);
    assert.equal(r.code, 101, `${mode}: ${r.stderr}`);
    assert.match(r.stderr, message);
  }
});

test("without a session bus the program still opens its window", async () => {
  const x = await startX();
  const env = makeEnv("unix:path=/nonexistent/bus", { DISPLAY: x.display });
  let stderr = "";
  const proc = track(spawn(programPath(), [], { env, stdio: ["ignore", "ignore", "pipe"] }));
  proc.stderr.on("data", (d) => (stderr += d));
  try {
    await mainWindows(env, 30000);
    assert.ok(alive(proc.pid), `the program ended: ${stderr}`);
  } finally {
    await stopProcess(proc);
    await x.stop();
    removeHome(env);
  }
});

test("a restart runs the exit hook, then the program starts anew in place", async () => {
  const bus = await startBus();
  const env = makeEnv(bus.address);
  const log = path.join(env.HOME, "restart.log");
  try {
    const r = await runProgram(path.join(buildDir(), "tests", "host", "dvrl_restart_probe"), [log], env, {
      timeout: 30000,
    });
    assert.equal(r.code, 0, r.stderr);
    const lines = fs.readFileSync(log, "utf8").trim().split("\n");
    const pid = /pid (\d+)/.exec(lines[0])?.[1];
    // The second run is the primary again: the first released the bus name before it left.
    assert.deepEqual(lines, [`start 1 pid ${pid}`, "exit 1", `start 2 pid ${pid}`, "exit 2"]);
  } finally {
    await bus.stop();
    removeHome(env);
  }
});

// The web view's processes inherit the rendering path that start-up chose before GTK started.
async function webProcessEnv(extra) {
  const x = await startX();
  const bus = await startBus();
  const env = makeEnv(bus.address, { DISPLAY: x.display, ...extra });
  // Only the values given here: not a path that the run forces on every file.
  for (const k of ["GDK_GL", "WEBKIT_DISABLE_DMABUF_RENDERER"]) if (!(k in extra)) delete env[k];
  const proc = track(spawn(programPath(), [], { env, stdio: "ignore" }));
  try {
    const web = await waitFor(() => webProcesses(proc.pid)[0], { timeout: 30000, message: "the web process" });
    const vars = fs.readFileSync(`/proc/${web}/environ`, "utf8").split("\0");
    const value = (name) => vars.find((v) => v.startsWith(name + "="))?.slice(name.length + 1);
    return { gl: value("GDK_GL"), dmabuf: value("WEBKIT_DISABLE_DMABUF_RENDERER") };
  } finally {
    await stopProcess(proc);
    await bus.stop();
    await x.stop();
    removeHome(env);
  }
}

test("the rendering path: software without a GPU, the user's own setting wins", async (t) => {
  const nodes = fs.existsSync("/dev/dri") ? fs.readdirSync("/dev/dri").filter((n) => n.startsWith("renderD")) : [];
  if (nodes.length === 0) {
    assert.deepEqual(await webProcessEnv({}), { gl: "disable", dmabuf: "1" });
  } else {
    t.diagnostic("this machine has a render node: its own choice is left to the host's unit test");
  }
  assert.deepEqual(await webProcessEnv({ GDK_GL: "", WEBKIT_DISABLE_DMABUF_RENDERER: "0" }), { gl: "", dmabuf: "0" });
  assert.deepEqual(await webProcessEnv({ GDK_GL: "gles" }), { gl: "gles", dmabuf: nodes.length ? undefined : "1" });
});

// Started by hand, not by the driver, a test build is an ordinary window: a view under automation
// never shows a file chooser, and the keystore import needs one.
test("started without the driver, the keystore file field opens the file chooser", async () => {
  const x = await startX();
  const bus = await startBus();
  const env = makeEnv(bus.address, { DISPLAY: x.display });
  const proc = track(spawn(programPath(), [], { env, stdio: "ignore" }));
  const xdotool = (...args) => execFileSync("xdotool", args, { env, encoding: "utf8" });
  try {
    const [win] = await mainWindows(env, 30000);
    // The start screen: its Create button's gradient below the header (nothing here can ask the
    // page; the logo shares the colours, the footer's links are a few hundred pixels of one).
    const body = { x: win.x, y: win.y + 80, width: win.width, height: win.height - 80 };
    const accent = (r, g, b) => r >= 0x2b && r <= 0x6f && g >= 0xb8 && g <= 0xf5 && b >= 0xc9 && b <= 0xe1;
    await waitFor(() => countPixels(x.screen, body, accent) > 3000, { timeout: 60000, message: "the start screen" });
    // From Create, which has the focus: Import existing wallet, the keystore tab, then its file field.
    xdotool("windowfocus", "--sync", win.id, "key", "--delay", "150", "Tab", "Return", "Tab", "Tab", "Return", "Tab", "Tab", "space");
    await waitFor(() => windowsTitled("Select File", env).length > 0, { timeout: 10000, message: "the file chooser" });
  } finally {
    await stopProcess(proc);
    await bus.stop();
    await x.stop();
    removeHome(env);
  }
});
