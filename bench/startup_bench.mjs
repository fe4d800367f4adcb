// Start-up of the real program under Xvfb: the time from the process's start to the page's load
// event (and to the core's ready event when the build has the core), and the resident memory of
// the host and of its WebKit processes once the page has loaded. Prints figures; never fails on
// a number. Usage: DVRL_BUILD_DIR=build/native node bench/startup_bench.mjs [runs]
import fs from "node:fs";
import { launchApp } from "../tests/e2e/lib/app.mjs";
import { sleep, waitFor } from "../tests/e2e/lib/webdriver.mjs";

const runs = Number(process.argv[2] || 3);
const ticks = 100; // USER_HZ on Linux
const bootEpochMs = Number(/^btime (\d+)/m.exec(fs.readFileSync("/proc/stat", "utf8"))[1]) * 1000;

const children = (pid) =>
  fs
    .readdirSync(`/proc/${pid}/task`)
    .flatMap((t) => fs.readFileSync(`/proc/${pid}/task/${t}/children`, "utf8").trim().split(/\s+/))
    .filter(Boolean)
    .map(Number);
const comm = (pid) => fs.readFileSync(`/proc/${pid}/comm`, "utf8").trim();
const rssKiB = (pid) => Number(/VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, "utf8"))[1]);
const startEpochMs = (pid) => {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
  const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  return bootEpochMs + (Number(fields[19]) * 1000) / ticks;
};

const rows = [];
for (let i = 0; i < runs; i++) {
  const app = await launchApp();
  try {
    await app.ready();
    const host = children(app.driver.proc.pid).find((p) => comm(p).startsWith("dovrelaine"));
    const [nav, load] = await app.session.execute(
      `const n = performance.getEntriesByType("navigation")[0];
       return [performance.timeOrigin, performance.timeOrigin + n.loadEventEnd];`,
    );
    let ready = null;
    const hasCore = await app.session.execute(
      "return fetch('dvrl.wasm', { method: 'HEAD' }).then((r) => r.ok)",
    );
    if (hasCore) {
      await waitFor(() => app.session.execute("return document.documentElement.dataset.core"), {
        timeout: 60000,
        message: "the core",
      });
      ready = await app.session.execute(
        "return state.coreReadyAt ? performance.timeOrigin + state.coreReadyAt : null",
      );
    }
    await sleep(500); // let the web process settle after the load
    const started = startEpochMs(host);
    const procs = [host, ...children(host)].map((p) => ({ name: comm(p), rss: rssKiB(p) }));
    rows.push({ nav: nav - started, load: load - started, ready: ready && ready - started, procs });
  } finally {
    await app.close();
  }
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
console.log(`start to page load event: median ${median(rows.map((r) => r.load)).toFixed(0)} ms ` +
  `(runs: ${rows.map((r) => r.load.toFixed(0)).join(", ")}; process start has 10 ms resolution)`);
console.log(`start to navigation start:  median ${median(rows.map((r) => r.nav)).toFixed(0)} ms ` +
  "(the window is up and the web process launched; under WebDriver this includes its session)");
if (rows.every((r) => r.ready !== null)) {
  console.log(`start to core ready event: median ${median(rows.map((r) => r.ready)).toFixed(0)} ms`);
} else {
  console.log("start to core ready event: no figure (this build has no signing core)");
}
const last = rows.at(-1).procs;
for (const p of last) console.log(`resident memory ${p.name.padEnd(16)} ${(p.rss / 1024).toFixed(1)} MiB`);
console.log(`resident memory total            ${(last.reduce((s, p) => s + p.rss, 0) / 1024).toFixed(1)} MiB`);
