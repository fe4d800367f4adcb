// Launching the real program for end-to-end tests: a private session bus per launch (a bus that
// can start no services), throw-away home and XDG folders, and a WebKitWebDriver session that
// drives the window. Needs DISPLAY (tests/e2e/run.sh starts Xvfb) and DVRL_BUILD_DIR.
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { Session, startDriver, stopProcess, track, waitFor, within } from "./webdriver.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
export const busConfig = path.join(here, "session-bus.conf");

export function buildDir() {
  const dir = process.env.DVRL_BUILD_DIR;
  if (!dir) throw new Error("DVRL_BUILD_DIR is not set (run the tests through tests/e2e/run.sh)");
  return path.resolve(dir);
}

// How long a helper (bus, X server) may take to come up on a busy machine.
const kStartTimeout = 30000;

export const programPath = () => path.join(buildDir(), "host", "dovrelaine-wallet");

// Starts a helper that prints where it listens as its first line on the stream with the given
// file descriptor; resolves with that line and a stop function.
async function startAnnouncing(command, args, fd) {
  const stdio = ["ignore", "ignore", "ignore"];
  stdio[fd] = "pipe";
  const proc = track(spawn(command, args, { stdio }));
  let out = "";
  const announce = new Promise((resolve, reject) => {
    proc.stdio[fd].on("data", (d) => {
      out += d;
      const nl = out.indexOf("\n");
      if (nl >= 0) resolve(out.slice(0, nl).trim());
    });
    proc.once("exit", (code) => reject(new Error(`${command} exited with ${code}`)));
  });
  try {
    const line = await within(kStartTimeout, `${command} to start`, announce);
    return { line, stop: () => stopProcess(proc) };
  } catch (e) {
    await stopProcess(proc);
    throw e;
  }
}

// Starts a private dbus-daemon; resolves with its address and a stop function.
export async function startBus() {
  const { line, stop } = await startAnnouncing(
    "dbus-daemon",
    [`--config-file=${busConfig}`, "--nofork", "--print-address=1"],
    1,
  );
  return { address: line, stop };
}

// Starts an X server of its own for one launch, so that tests running side by side never see
// each other's windows; resolves with its DISPLAY, a stop function and the file in which the X
// server keeps its screen (see countPixels in x11.mjs). Never reset when its last client leaves:
// a client that connects during the reset waits for good (see tests/e2e/run.sh).
export async function startX() {
  const fbdir = fs.mkdtempSync(path.join(os.tmpdir(), "dvrl-e2e-fb-"));
  const { line, stop } = await startAnnouncing(
    "Xvfb",
    ["-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset", "-fbdir", fbdir],
    3,
  );
  return {
    display: ":" + line,
    screen: path.join(fbdir, "Xvfb_screen0"),
    stop: async () => {
      await stop();
      fs.rmSync(fbdir, { recursive: true, force: true });
    },
  };
}

// The sanitizer build writes each AddressSanitizer or leak report to a file of its own in the
// home's folder below (other builds ignore the variables); removeHome turns any report into a
// failure. The libraries' own leaks are suppressed by name in lsan.supp, where the reason for
// each stands. Full stacks (no fast unwinding at malloc: the libraries have no frame pointers)
// let the suppressions see every frame of a leak. g++'s UndefinedBehaviorSanitizer is a runtime
// of its own that writes to the standard error stream only: launchApp reads it from there.
const kReportFolder = "sanitizer-reports";
const sanitizerOptions = (home) => ({
  ASAN_OPTIONS: `log_path=${path.join(home, kReportFolder, "report")}:detect_leaks=1:halt_on_error=1:fast_unwind_on_malloc=0:malloc_context_size=40`,
  LSAN_OPTIONS: `suppressions=${path.join(here, "lsan.supp")}:print_suppressions=0`,
  UBSAN_OPTIONS: "print_stacktrace=1:halt_on_error=1",
});

// UndefinedBehaviorSanitizer's reports in a program's standard error stream: each from its
// "runtime error" line to the end of its stack.
function undefinedBehaviourReports(stderr) {
  return (stderr.match(/^.*: runtime error: .*\n(?:(?: {4}#\d+ .*|\S.*note: .*|.*\^.*|\s+[0-9a-f]{2}(?: +[0-9a-f]{2})+.*)\n)*/gm) ?? []).join("\n");
}

// A fresh home (or the given one, kept from an earlier launch) with the XDG folders inside; extra
// entries override the environment.
export function makeEnv(busAddress, extra = {}, home = fs.mkdtempSync(path.join(os.tmpdir(), "dvrl-e2e-"))) {
  const env = {
    ...sanitizerOptions(home),
    PATH: process.env.PATH,
    DISPLAY: process.env.DISPLAY,
    HOME: home,
    XDG_DATA_HOME: path.join(home, ".local/share"),
    XDG_CONFIG_HOME: path.join(home, ".config"),
    XDG_CACHE_HOME: path.join(home, ".cache"),
    XDG_RUNTIME_DIR: path.join(home, "run"),
    DBUS_SESSION_BUS_ADDRESS: busAddress,
    NO_AT_BRIDGE: "1",
    GDK_BACKEND: "x11",
    LANG: "C.UTF-8",
    // A rendering path that the run forces (tools/test.sh runs some files on each path).
    ...Object.fromEntries(
      ["GDK_GL", "WEBKIT_DISABLE_DMABUF_RENDERER"].filter((k) => k in process.env).map((k) => [k, process.env[k]]),
    ),
    ...extra,
  };
  for (const k of ["XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"]) {
    fs.mkdirSync(env[k], { recursive: true, mode: 0o700 });
  }
  return env;
}

// Removes a home made by makeEnv. The web view's helper processes outlive the program for a
// while (long on a busy machine when it was killed) and may still write into it: a folder that
// refills is tried again, and what they still hold after that is left in the temporary folder.
// A sanitizer report of a program run in that home throws, after the removal.
export function removeHome(env) {
  const reports = sanitizerReports(env);
  try {
    fs.rmSync(env.HOME, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  } catch (e) {
    console.error(`left ${env.HOME} behind: ${e.message}`);
  }
  if (reports) throw new Error(`the sanitizer reported:\n${reports}`);
}

// The reports written so far by programs run with the home's environment, or "".
function sanitizerReports(env) {
  const dir = path.join(env.HOME, kReportFolder);
  let names;
  try {
    names = fs.readdirSync(dir).sort();
  } catch {
    return "";
  }
  return names
    .map((n) => ({ n, text: fs.readFileSync(path.join(dir, n), "utf8") }))
    .filter(({ text }) => !webViewCycleOnly(text))
    .map(({ n, text }) => `--- ${n}\n${text}`)
    .join("\n");
}

// Every web view leaves a cycle of a few blocks from WebKit's own allocator (a minimal GTK
// program with one view leaves the same four). They are indirect leaks with no leaked block
// holding them, which no pattern of lsan.supp can tell from our own: a leak report made of
// nothing else is WebKit's. A block that our code leaks is direct, or made by another allocator.
function webViewCycleOnly(report) {
  if (!/ERROR: LeakSanitizer: detected memory leaks/.test(report) || /ERROR: (?!LeakSanitizer)/.test(report)) return false;
  const leaks = report.split(/\n(?=(?:Direct|Indirect) leak of )/).slice(1);
  const webkitAllocator = /^\s+#1 0x[0-9a-f]+ .*\(\/\S+\/libjavascriptcoregtk-4\.1\.so[.\d]*\+0x/m;
  return leaks.length > 0 && leaks.every((l) => l.startsWith("Indirect") && webkitAllocator.test(l) && l.includes("/libwebkit2gtk-4.1.so"));
}

// Runs a program to its end (bounded); resolves with its status, output and duration.
export function runProgram(file, args, env, { timeout = 30000 } = {}) {
  return new Promise((resolve) => {
    const t0 = Date.now();
    const proc = track(spawn(file, args, { env, stdio: ["ignore", "pipe", "pipe"] }));
    let stdout = "";
    let stderr = "";
    proc.stdout.on("data", (d) => (stdout += d));
    proc.stderr.on("data", (d) => (stderr += d));
    const timer = setTimeout(() => proc.kill("SIGKILL"), timeout);
    proc.on("exit", (code, signal) => {
      clearTimeout(timer);
      resolve({ code, signal, stdout, stderr, ms: Date.now() - t0 });
    });
  });
}

// The processes below `pid`, each before its own children.
export function descendants(pid) {
  const kids = [];
  try {
    for (const t of fs.readdirSync(`/proc/${pid}/task`)) {
      kids.push(...fs.readFileSync(`/proc/${pid}/task/${t}/children`, "utf8").trim().split(/\s+/).filter(Boolean).map(Number));
    }
  } catch {
    return [];
  }
  return kids.flatMap((k) => [k, ...descendants(k)]);
}

// The web processes of the program `pid`. Killing one within about 40 ms of its start aborts the
// whole program inside WebKit: kill only one that has settled.
export function webProcesses(pid) {
  return descendants(pid).filter((p) => {
    try {
      return fs.readFileSync(`/proc/${p}/comm`, "utf8").startsWith("WebKitWebProces");
    } catch {
      return false;
    }
  });
}

// Whether the process has not ended (a zombie has).
export function alive(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
    return stat.slice(stat.lastIndexOf(")") + 2, stat.lastIndexOf(")") + 3) !== "Z";
  } catch {
    return false;
  }
}

// The program started by the driver, found by its executable file.
function programUnder(driver, binary) {
  const exe = fs.realpathSync(binary);
  const runs = (p) => {
    try {
      return fs.readlinkSync(`/proc/${p}/exe`) === exe;
    } catch {
      return false;
    }
  };
  return descendants(driver.proc.pid).find(runs);
}

// How long the program may take to end once its session is gone: the sanitizer build checks its
// heap for leaks on the way out.
const kExitTimeout = 60000;

// The program in its window, driven through WebDriver. Call close() at the end: it fails on a
// sanitizer report of the program. `home`: the home of an earlier launch closed with keepHome,
// for a start on the same home (its wallet file and the page's storage).
export async function launchApp({ env: extra = {}, binary = programPath(), home } = {}) {
  const x = await startX();
  const bus = await startBus();
  const env = makeEnv(bus.address, { DISPLAY: x.display, ...extra }, home);
  const driver = await startDriver(env);
  let session;
  let pid;
  try {
    session = await Session.create(driver, binary);
    pid = await waitFor(() => programUnder(driver, binary), { timeout: 10000, message: "the program's process" });
  } catch (e) {
    await session?.delete();
    await driver.stop();
    await bus.stop();
    await x.stop();
    throw new Error(`${e.message}\n${driver.log()}`);
  }
  return {
    session,
    env,
    bus,
    driver,
    pid,
    // Waits until the page has loaded its scripts.
    async ready() {
      await waitFor(() => session.execute("return document.readyState === 'complete'"), {
        message: "the page to load",
      });
    },
    // Sends a host command through the page's bridge; resolves {ok, value} or {ok:false, error}.
    invoke(cmd, args) {
      return session.executeAsync(
        `const done = arguments[arguments.length - 1];
         window.__DVRL_SHELL__.invoke(arguments[0], arguments[1]).then(
           (value) => done({ ok: true, value }), (error) => done({ ok: false, error: String(error) }));`,
        [cmd, args],
      );
    },
    // keepHome: the home stays for a later launch, which checks its sanitizer reports.
    async close({ keepHome = false } = {}) {
      await session.delete();
      // Its reports are complete once it has ended.
      let ended = true;
      try {
        await waitFor(() => !alive(pid), { timeout: kExitTimeout, message: "the program to end" });
      } catch {
        ended = false;
      }
      await driver.stop();
      await bus.stop();
      await x.stop();
      // The program's standard error stream is the driver's.
      const ub = undefinedBehaviourReports(driver.log());
      if (!keepHome) removeHome(env);
      if (ub) throw new Error(`the sanitizer reported:\n${ub}`);
      if (!ended) throw new Error(`the program (pid ${pid}) had not ended ${kExitTimeout} ms after its session`);
    },
  };
}
