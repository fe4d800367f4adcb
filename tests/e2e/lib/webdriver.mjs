// A small W3C WebDriver client for WebKitWebDriver: plain JSON over HTTP on loopback.
import { spawn } from "node:child_process";
import net from "node:net";

export async function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.unref();
    srv.on("error", reject);
    srv.listen(0, "127.0.0.1", () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Every helper process a test starts is ended with the test process, even when the runner
// stops a file on its time-out, so nothing outlives the run.
const helpers = new Set();
export function track(proc) {
  helpers.add(proc);
  proc.once("exit", () => helpers.delete(proc));
  return proc;
}
// Ends a helper: SIGTERM, then SIGKILL when it has not gone after a while.
export async function stopProcess(proc, { grace = 10000 } = {}) {
  if (proc.exitCode !== null || proc.signalCode !== null) return;
  const gone = new Promise((r) => proc.once("exit", r));
  proc.kill("SIGTERM");
  const timer = setTimeout(() => proc.kill("SIGKILL"), grace);
  await gone;
  clearTimeout(timer);
}

// Resolves with what `produce` resolves, or rejects with the message when that takes too long.
export function within(ms, message, produce) {
  let timer;
  const late = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out after ${ms} ms: ${message}`)), ms);
  });
  return Promise.race([produce, late]).finally(() => clearTimeout(timer));
}

const endHelpers = () => {
  for (const p of helpers) p.kill("SIGKILL");
};
process.once("exit", endHelpers);
for (const sig of ["SIGTERM", "SIGINT"]) {
  process.once(sig, () => {
    endHelpers();
    process.exit(1);
  });
}

// Polls fn until it returns a truthy value; throws with the message after the time-out. The
// default is generous: a busy CI machine runs several programs and their web views side by side.
export async function waitFor(fn, { timeout = 60000, interval = 100, message = "condition" } = {}) {
  const end = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      last = await fn();
      if (last) return last;
    } catch (e) {
      last = e;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${message}: ${last}`);
    await sleep(interval);
  }
}

async function request(base, method, path, body) {
  const res = await fetch(base + path, {
    method,
    headers: body === undefined ? {} : { "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(60000),
  });
  const text = await res.text();
  const json = text ? JSON.parse(text) : {};
  if (!res.ok) {
    const v = json.value || {};
    const err = new Error(`${method} ${path}: ${v.error || res.status}: ${v.message || text}`);
    err.webdriver = v.error;
    throw err;
  }
  return json.value;
}

// Starts WebKitWebDriver with the given environment (which the program inherits).
export async function startDriver(env) {
  const port = await freePort();
  const proc = track(
    spawn("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], {
      env,
      stdio: ["ignore", "pipe", "pipe"],
    }),
  );
  let log = "";
  proc.stdout.on("data", (d) => (log += d));
  proc.stderr.on("data", (d) => (log += d));
  const base = `http://127.0.0.1:${port}`;
  await waitFor(async () => (await request(base, "GET", "/status")).ready !== undefined, {
    timeout: 30000,
    message: "WebKitWebDriver",
  });
  return {
    base,
    proc,
    log: () => log,
    stop: () => stopProcess(proc),
  };
}

export class Session {
  constructor(base, id) {
    this.base = base;
    this.id = id;
  }
  static async create(driver, binary, args = []) {
    const value = await request(driver.base, "POST", "/session", {
      capabilities: {
        alwaysMatch: { "webkitgtk:browserOptions": { binary, args } },
      },
    });
    return new Session(driver.base, value.sessionId);
  }
  cmd(method, path, body) {
    return request(this.base, method, `/session/${this.id}${path}`, body);
  }
  // Runs a function body in the page; `arguments` holds args.
  execute(script, args = []) {
    return this.cmd("POST", "/execute/sync", { script, args });
  }
  // The body gets a callback as its last argument.
  executeAsync(script, args = []) {
    return this.cmd("POST", "/execute/async", { script, args });
  }
  url() {
    return this.cmd("GET", "/url");
  }
  navigate(url) {
    return this.cmd("POST", "/url", { url });
  }
  windowHandles() {
    return this.cmd("GET", "/window/handles");
  }
  title() {
    return this.cmd("GET", "/title");
  }
  windowRect() {
    return this.cmd("GET", "/window/rect");
  }
  setWindowRect(rect) {
    return this.cmd("POST", "/window/rect", rect);
  }
  async find(css) {
    const v = await this.cmd("POST", "/element", { using: "css selector", value: css });
    return Object.values(v)[0];
  }
  click(elementId) {
    return this.cmd("POST", `/element/${elementId}/click`, {});
  }
  async delete() {
    try {
      await this.cmd("DELETE", "");
    } catch {
      // the program may already be gone
    }
  }
}
