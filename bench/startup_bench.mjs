// Start-up of the real program against a minimal GTK 3 + WebKitGTK 4.1 program (the platform's
// floor), each round on a fresh Xvfb, a private session bus and a fresh home (so a cold shader
// cache), the programs alternating. Every time counts from a clock read just before the spawn:
//   main           process start to main (a preloaded probe, bench/startup_probe.c)
//   load event     the page's load event, from the page's own clock
//   ready          the wallet's core ready event; the reference page's script message
//   content        the window's real pixels first show the painted page (bench/window_probe.c)
//   start screen   the wallet's pixels show its start screen (its primary button)
// Then the way to ready in steps: load_uri, navigation start, parsing and first paint, from the
// page's navigation and paint entries.
// Start to main is also timed alone, over many short runs that stop at main.
// Then resident memory of the UI, web and network processes at start and after a strong-set
// unlock. Prints figures; never fails on a number.
// Usage: DVRL_BUILD_DIR=build/native DVRL_WASM_DIR=build/wasm/core/wasm \
//          node bench/startup_bench.mjs [rounds]
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { buildDir, launchApp, makeEnv, programPath, removeHome, startBus, startX } from "../tests/e2e/lib/app.mjs";
import { sleep, stopProcess, track, waitFor } from "../tests/e2e/lib/webdriver.mjs";

const rounds = Number(process.argv[2] || 10);
const bench = path.join(buildDir(), "bench");
const probeLib = path.join(bench, "libbench_startup_probe.so");
const windowProbe = path.join(bench, "bench_window_probe");
const minimal = path.join(bench, "bench_minimal_webview");
// CLOCK_MONOTONIC in ms, the clock of the probes: the wall clock may step during a run.
const now = () => Number(process.hrtime.bigint()) / 1e6;

// The user's own settings of the two variables are the override of the rendering path.
const kSoftware = { GDK_GL: "disable", WEBKIT_DISABLE_DMABUF_RENDERER: "1" };
const kHardware = { GDK_GL: "", WEBKIT_DISABLE_DMABUF_RENDERER: "0" };

const subjects = [
  { key: "wallet", label: "wallet, its own choice", binary: programPath(), title: "Dovrelaine Wallet", env: {} },
  { key: "walletHw", label: "wallet, hardware path forced", binary: programPath(), title: "Dovrelaine Wallet", env: kHardware },
  { key: "minimalSw", label: "minimal program, software path", binary: minimal, title: "Startup reference", env: kSoftware },
  { key: "minimalHw", label: "minimal program, hardware path", binary: minimal, title: "Startup reference", env: kHardware },
];

// --- processes -------------------------------------------------------------------------------
const read = (file) => {
  try {
    return fs.readFileSync(file, "utf8");
  } catch {
    return "";
  }
};
const comm = (pid) => read(`/proc/${pid}/comm`).trim();
const rssKiB = (pid) => Number(/VmRSS:\s+(\d+)/.exec(read(`/proc/${pid}/status`))?.[1] ?? 0);
const children = (pid) =>
  fs
    .readdirSync(`/proc/${pid}/task`, { withFileTypes: false })
    .flatMap((t) => read(`/proc/${pid}/task/${t}/children`).trim().split(/\s+/))
    .filter(Boolean)
    .map(Number);
const descendants = (pid) => {
  try {
    return children(pid).flatMap((c) => [c, ...descendants(c)]);
  } catch {
    return [];
  }
};
// The UI process and its WebKit web and network processes (through a sandbox, if any).
function processes(host) {
  const found = { ui: host, web: null, network: null };
  for (const p of descendants(host)) {
    const name = comm(p);
    if (name.startsWith("WebKitWebProces")) found.web ??= p;
    if (name.startsWith("WebKitNetworkPr")) found.network ??= p;
  }
  return found;
}
const memory = (procs) => Object.fromEntries(Object.entries(procs).map(([k, p]) => [k, p ? rssKiB(p) / 1024 : NaN]));
const environOf = (pid) =>
  Object.fromEntries(
    read(`/proc/${pid}/environ`)
      .split("\0")
      .filter(Boolean)
      .map((kv) => [kv.slice(0, kv.indexOf("=")), kv.slice(kv.indexOf("=") + 1)]),
  );
const pathOf = (env) =>
  env.WEBKIT_DISABLE_DMABUF_RENDERER !== undefined && env.WEBKIT_DISABLE_DMABUF_RENDERER !== "0"
    ? `software (GDK_GL=${env.GDK_GL ?? "unset"}, WEBKIT_DISABLE_DMABUF_RENDERER=${env.WEBKIT_DISABLE_DMABUF_RENDERER})`
    : "hardware (DMA-BUF renderer on)";

// The page's own times on our clock, from the probe's load_uri time and the page's entries:
// navigation start, parsing done, DOMContentLoaded and first paint.
function pageTimes(p, t0) {
  const out = { uri: Number(p.uri) - t0 };
  if (!p.detail) return out;
  const sp = p.detail.indexOf(" ");
  const d = JSON.parse(p.detail.slice(sp + 1));
  const origin = Number(p.detail.slice(0, sp)) - d.now - t0; // navigation start
  out.nav = origin;
  out.parsed = origin + d.nav.domInteractive;
  out.dcl = origin + d.nav.domContentLoadedEventStart;
  for (const [name, at] of d.paint) if (name === "first-contentful-paint") out.paint = origin + at;
  return out;
}

// --- one round -------------------------------------------------------------------------------
async function round(subject) {
  const x = await startX();
  const bus = await startBus();
  const env = makeEnv(bus.address, { DISPLAY: x.display });
  const out = path.join(env.HOME, "probe.out");
  const lines = [];
  let program;
  let pixels;
  try {
    pixels = track(spawn(windowProbe, [subject.title, "20000"], { env, stdio: ["ignore", "pipe", "ignore"] }));
    pixels.stdout.on("data", (d) => lines.push(...String(d).trim().split("\n")));
    await sleep(100); // the pixel probe is connected and polling before the clock starts
    const t0 = now();
    program = track(
      spawn(subject.binary, [], {
        env: { ...env, ...subject.env, LD_PRELOAD: probeLib, DVRL_PROBE_OUT: out },
        stdio: ["ignore", "pipe", "ignore"],
      }),
    );
    program.stdout.on("data", (d) => lines.push(...String(d).trim().split("\n")));
    const probed = () => Object.fromEntries(read(out).trim().split("\n").filter(Boolean).map((l) => [l.slice(0, l.indexOf(" ")), l.slice(l.indexOf(" ") + 1)]));
    const wantScreen = subject.key.startsWith("wallet");
    // A build without the core never reaches its start screen: its page reports the failure.
    const shown = () => lines.some((l) => l.startsWith(wantScreen ? "screen" : "content"));
    await waitFor(() => probed().page && (probed().page === "failed" || shown()), {
      timeout: 30000,
      message: `${subject.label} to show its page`,
    });
    const at = (name) => Number(lines.find((l) => l.startsWith(name + " "))?.split(" ")[1]) - t0;
    const p = probed();
    const [load, ready] = p.page === "failed" ? [NaN, NaN] : p.page.split(" ").map(Number);
    const page = { load, ready };
    await sleep(1000); // let the processes settle after the first frames
    const procs = processes(program.pid);
    return {
      ...pageTimes(probed(), t0),
      main: Number(p.main) - t0,
      load: page.load - t0,
      ready: page.ready - t0,
      content: at("content"),
      screen: wantScreen ? at("screen") : NaN,
      mem: memory(procs),
      path: procs.web ? pathOf(environOf(procs.web)) : "unknown",
    };
  } finally {
    if (program) await stopProcess(program, { grace: 3000 });
    if (pixels) await stopProcess(pixels, { grace: 1000 });
    await bus.stop();
    await x.stop();
    removeHome(env);
  }
}

// --- process start to main alone, many alternating runs (no window is opened) -----------------
async function toMain(binary) {
  const out = path.join(fs.mkdtempSync(path.join(os.tmpdir(), "dvrl-main-")), "probe.out");
  const env = { PATH: process.env.PATH, HOME: path.dirname(out), LD_PRELOAD: probeLib, DVRL_PROBE_OUT: out, DVRL_PROBE_EXIT_AT_MAIN: "1" };
  const t0 = now();
  const proc = track(spawn(binary, [], { env, stdio: "ignore" }));
  await new Promise((r) => proc.once("exit", r));
  const main = Number(/^main (\S+)/m.exec(read(out))?.[1]) - t0;
  fs.rmSync(path.dirname(out), { recursive: true, force: true });
  return main;
}

// --- memory after a strong-set unlock ----------------------------------------------------------
async function strongKeystore(password) {
  const { loadCore } = await import("../tests/wasm/loader.mjs");
  const { wallet } = await loadCore();
  if (!wallet.create().ok) throw new Error("the core did not create a wallet");
  const r = wallet.exportKeystore(password, true);
  if (!r.ok) throw new Error(`exportKeystore: ${r.error}`);
  wallet.lock();
  return r.value;
}

async function unlockMemory(keystore, password, extra) {
  const app = await launchApp({ env: extra });
  try {
    const exec = (s, a) => app.session.execute(s, a);
    await app.ready();
    await waitFor(() => exec("return document.documentElement.dataset.core === 'ready' && !document.getElementById('vWelcome').classList.contains('hidden')"), { message: "the welcome view" });
    await sleep(1000);
    const host = descendants(app.driver.proc.pid).find((p) => comm(p).startsWith("dovrelaine"));
    const procs = processes(host);
    const before = memory(procs);
    await app.session.executeAsync("const done = arguments[arguments.length - 1]; Platform.ksSet(arguments[0]).then(() => startScreen()).then(() => done(true), (e) => done(String(e)));", [keystore]);
    await waitFor(() => exec("return !document.getElementById('vUnlock').classList.contains('hidden')"), { message: "the unlock view" });
    await exec("document.getElementById('unlockPw').value = arguments[0]; document.getElementById('btnUnlock').click();", [password]);
    await waitFor(() => exec("return !document.getElementById('vMain').classList.contains('hidden')"), { timeout: 120000, message: "the main view" });
    await sleep(1000);
    return { before, after: memory(procs) };
  } finally {
    await app.close();
  }
}

// --- report ----------------------------------------------------------------------------------
const median = (xs) => {
  const v = xs.filter((x) => Number.isFinite(x)).sort((a, b) => a - b);
  if (!v.length) return NaN;
  const m = Math.floor(v.length / 2);
  return v.length % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
};
const ms = (x) => (Number.isFinite(x) ? `${x.toFixed(0)} ms` : "none");
const ratio = (a, b) => (Number.isFinite(a) && Number.isFinite(b) && b > 0 ? (a / b).toFixed(2) + "x" : "n/a");
const mib = (x) => (Number.isFinite(x) ? x.toFixed(0).padStart(4) + " MiB" : "   none");

const results = Object.fromEntries(subjects.map((s) => [s.key, []]));
for (let i = 0; i < rounds; i++) {
  // Alternate the order so that neither program always follows the other.
  const order = i % 2 ? [...subjects].reverse() : subjects;
  for (const s of order) {
    try {
      results[s.key].push(await round(s));
    } catch (e) {
      console.log(`round ${i + 1}, ${s.label}: ${e.message}`);
    }
  }
}

const mainRuns = { wallet: [], minimal: [] };
for (let i = 0; i < 4 * rounds; i++) {
  for (const [k, b] of i % 2 ? [["minimal", minimal], ["wallet", programPath()]] : [["wallet", programPath()], ["minimal", minimal]]) {
    mainRuns[k].push(await toMain(b));
  }
}

const fig = (key, field) => median(results[key].map((r) => r[field]));
console.log(`start-up, median of ${rounds} rounds each (cold: fresh X server, bus and home every round)`);
console.log(`wallet's rendering path on this machine: ${results.wallet[0]?.path ?? "unknown"}`);
const cols = subjects.map((s) => s.key);
console.log("".padEnd(26) + subjects.map((s) => s.label.padStart(32)).join(""));
for (const [field, label] of [["main", "start -> main"], ["load", "start -> load event"], ["ready", "start -> ready"], ["content", "start -> first content"], ["screen", "start -> start screen"]]) {
  console.log(label.padEnd(26) + cols.map((k) => ms(fig(k, field)).padStart(32)).join(""));
}
console.log("(ready: the wallet's core ready event; the minimal program's script message)");
// The way to ready in steps: each a median over the rounds of that step alone.
const steps = [
  ["main", "uri", "main -> load_uri"],
  ["uri", "nav", "load_uri -> navigation"],
  ["nav", "parsed", "navigation -> parsed"],
  ["parsed", "dcl", "parsed -> DOMContentLoaded"],
  ["dcl", "paint", "DOMContentLoaded -> paint"],
  ["paint", "ready", "first paint -> ready"],
  ["nav", "ready", "navigation -> ready"],
];
console.log("steps (median of each step, ms; the page's own clock from navigation on):");
const step = (k, a, b) => median(results[k].map((r) => r[b] - r[a]));
for (const [a, b, label] of steps) console.log(label.padEnd(26) + cols.map((k) => ms(step(k, a, b)).padStart(32)).join(""));
const sameAsWallet = (results.wallet[0]?.path ?? "").startsWith("software") ? "minimalSw" : "minimalHw";
for (const [w, m, what] of [["wallet", sameAsWallet, "own choice vs minimal on the same path"], ["walletHw", "minimalHw", "hardware path forced vs minimal on it"]]) {
  console.log(`ratios, wallet ${what}: main ${ratio(fig(w, "main"), fig(m, "main"))} (goal 1.05x), ` +
    `load event ${ratio(fig(w, "load"), fig(m, "load"))}, ready ${ratio(fig(w, "ready"), fig(m, "ready"))} (goal 1.1x), ` +
    `first content ${ratio(fig(w, "content"), fig(m, "content"))}`);
}
// Before main both wallet runs are the same program, and so are both minimal ones: pooled, the
// ratio rests on twice the rounds.
const pooled = (a, b) => median([...results[a], ...results[b]].map((r) => r.main));
console.log(`start -> main, both paths pooled: wallet ${ms(pooled("wallet", "walletHw"))}, minimal ` +
  `${ms(pooled("minimalSw", "minimalHw"))}, ratio ${ratio(pooled("wallet", "walletHw"), pooled("minimalSw", "minimalHw"))} (goal 1.05x)`);
const mw = median(mainRuns.wallet);
const mm = median(mainRuns.minimal);
console.log(`start -> main alone, ${mainRuns.wallet.length} alternating runs each, no window: wallet ` +
  `${mw.toFixed(1)} ms, minimal ${mm.toFixed(1)} ms, ratio ${ratio(mw, mm)} (goal 1.05x)`);
console.log(`wallet's start screen: ${ms(fig("wallet", "screen"))} on its own path (goal: first content within 1000 ms cold), ` +
  `${ms(fig("walletHw", "screen"))} with the hardware path forced`);
console.log(`runs, wallet start screen: ${results.wallet.map((r) => r.screen.toFixed(0)).join(", ")}; ` +
  `minimal first content: ${results[sameAsWallet].map((r) => r.content.toFixed(0)).join(", ")}`);

console.log("resident memory at start (median, UI / web process / network process / total):");
for (const s of subjects) {
  const m = (k) => median(results[s.key].map((r) => r.mem[k]));
  console.log(`  ${s.label.padEnd(32)} ${mib(m("ui"))} ${mib(m("web"))} ${mib(m("network"))}   total ${mib(m("ui") + m("web") + m("network"))}`);
}

if (process.env.DVRL_WASM_DIR && fs.existsSync(path.join(process.env.DVRL_WASM_DIR, "dvrl.wasm"))) {
  const password = "bench password 42";
  const keystore = await strongKeystore(password);
  console.log("resident memory, driven through WebKitWebDriver: welcome view, then after a strong-set unlock");
  for (const [label, extra] of [["own choice", {}], ["hardware path forced", kHardware]]) {
    try {
      const { before, after } = await unlockMemory(keystore, password, extra);
      const line = (m) => `${mib(m.ui)} ${mib(m.web)} ${mib(m.network)}   total ${mib(m.ui + m.web + m.network)}`;
      console.log(`  ${label.padEnd(22)} start  ${line(before)}`);
      console.log(`  ${"".padEnd(22)} unlock ${line(after)}`);
    } catch (e) {
      console.log(`  ${label}: no figure (${e.message.split("\n")[0]})`);
    }
  }
} else {
  console.log("memory after unlock: no figure (set DVRL_WASM_DIR to the wasm build's core/wasm)");
}
