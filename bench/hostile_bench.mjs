// The page against oversized answers of its wallet server, in the real window: for each kind of
// answer, the longest stall of the page's script thread (the longest gap between the ticks of a
// 5 ms timer chain injected through WebDriver) and the web process's resident memory, beside an
// honest server measured in the same run; then how long the header takes to come back after one
// failed configuration load. Prints figures; never fails on a number.
// Usage (the local build's wallet server is the test network's fixed port, so take its lock):
//   flock /tmp/dvrl-e2e-net-port.lock env DVRL_BUILD_DIR=build/native node bench/hostile_bench.mjs [SECONDS [CASE...]]
import fs from "node:fs";
import { launchApp } from "../tests/e2e/lib/app.mjs";
import { startNetwork } from "../tests/e2e/lib/testnet.mjs";
import { coreReady, createWallet, pageHelpers } from "../tests/e2e/lib/wallet.mjs";
import { sleep } from "../tests/e2e/lib/webdriver.mjs";
import { OVERSIZE_OFF } from "../tools/testnet/server.mjs";

const seconds = Number(process.argv[2] || 20);
// A case whose web process grows past this is stopped, so that the machine keeps its memory.
const RSS_STOP_MIB = 3072;
const MB = 1 << 20;

// [name, label, hostile switches, whether the configuration is reloaded (an "online" event) every
// 6 s]; the 50,000 rows come last, since a page without a bound on them may not recover.
const CASES = [
  ["honest", "honest server", {}, false],
  ["rows10k", "10,000 history rows", { historyRows: 10000 }, false],
  ["number", "4 MB number text (balance)", { hugeNumber: 4 * MB }, false],
  ["message", "2 MB node message (chain id call)", { nodeMessage: 2 * MB }, true],
  ["chainid", "2 MB chain id text (configuration)", { chainIdText: 2 * MB }, true],
  ["header", "the header after a failed load", null, false],
  ["rows50k", "50,000 history rows", { historyRows: 50000 }, false],
];
// Only the cases named after the seconds, if any; "rowsN" is one of N history rows.
const only = process.argv.slice(3);
for (const name of only) {
  const n = /^rows(\d+)$/.exec(name)?.[1];
  if (n && !CASES.some((c) => c[0] === name)) CASES.push([name, `${n} history rows`, { historyRows: Number(n) }, false]);
}
const read = (file) => {
  try {
    return fs.readFileSync(file, "utf8");
  } catch {
    return "";
  }
};
const rssMiB = (pid) => Number(/VmRSS:\s+(\d+)/.exec(read(`/proc/${pid}/status`))?.[1] ?? 0) / 1024;
const children = (pid) =>
  read(`/proc/${pid}/task/${pid}/children`).trim().split(/\s+/).filter(Boolean).map(Number);
const descendants = (pid) => children(pid).flatMap((c) => [c, ...descendants(c)]);
const webProcess = (root) => descendants(root).find((p) => read(`/proc/${p}/comm`).startsWith("WebKitWebProces"));

const PROBE = `
  const s = (window.__stall = { max: 0, last: performance.now() });
  (function tick() {
    const now = performance.now();
    s.max = Math.max(s.max, now - s.last);
    s.last = now;
    setTimeout(tick, 5);
  })();`;

async function headerBack(tn, h) {
  tn.net.oversize = { ...OVERSIZE_OFF };
  // The header after one configuration load that failed while a configuration was accepted: an
  // "online" event while the server is down.
  await h.exec("window.dispatchEvent(new Event('online'))");
  await h.until(async () => (await h.text("netName")) === "Testnet · chain 79791", "the header", 60000);
  const bannerBefore = await h.visible("offline"); // shown for good where the web view sees no route
  await tn.stop();
  await h.exec("window.dispatchEvent(new Event('online'))");
  await h.until(async () => (await h.text("netName")).startsWith("Cannot reach node"), "the failure in the header", 30000);
  await tn.restart();
  const t0 = Date.now();
  const limit = 60000;
  let back = false;
  while (Date.now() - t0 < limit) {
    if ((await h.text("netName")) === "Testnet · chain 79791" && (await h.visible("offline")) === bannerBefore) {
      back = true;
      break;
    }
    await sleep(100);
  }
  const banner = (await h.visible("offline")) ? "shown" : "hidden";
  console.log(
    (back
      ? `header back ${((Date.now() - t0) / 1000).toFixed(1)} s after the server came back`
      : `header not back ${limit / 1000} s after the server came back`) + `; offline banner ${banner}` +
      (bannerBefore ? " (the web view reports no connection: it shows throughout)" : ""),
  );
  return back;
}

const tn = await startNetwork({ fundNew: 10n ** 20n });
const app = await launchApp();
const h = pageHelpers(app);
try {
  await app.ready();
  await coreReady(app);
  await createWallet(app, "correct horse 42");
  await h.until(async () => (await h.text("netName")) === "Testnet · chain 79791", "the network");
  const web = webProcess(app.driver.proc.pid);
  if (!web) throw new Error("no web process found");
  await h.exec(PROBE);
  console.log(`each case ${seconds} s (a refresh every 6 s); stall = longest gap between 5 ms ticks`);
  console.log("case                                   longest stall   web RSS start → end (peak)");
  for (const [name, label, hostile, reload] of CASES) {
    if (only.length && !only.includes(name)) continue;
    if (!hostile) {
      // The refresh timer's phase decides the time: a few rounds, each at its own moment.
      for (let i = 0; i < 4 && (await headerBack(tn, h)); i++) await sleep(1500 * i);
      continue;
    }
    tn.net.oversize = { ...OVERSIZE_OFF };
    await sleep(7000); // one honest refresh in between
    await h.exec("window.dispatchEvent(new Event('online'))");
    await sleep(1000);
    tn.net.oversize = { ...OVERSIZE_OFF, ...hostile };
    await h.exec("window.__stall.max = 0; window.__stall.last = performance.now()");
    const start = rssMiB(web);
    let peak = start;
    let stopped = false;
    const t0 = Date.now();
    let nextReload = t0;
    while (Date.now() - t0 < seconds * 1000) {
      if (reload && Date.now() >= nextReload) {
        nextReload += 6000;
        await h.exec("window.dispatchEvent(new Event('online'))");
      }
      await sleep(250);
      peak = Math.max(peak, rssMiB(web));
      if (peak > RSS_STOP_MIB) {
        stopped = true;
        break;
      }
    }
    // Read once the page answers again: a stall still under way counts up to that moment.
    const stall = await h.exec("return Math.max(window.__stall.max, performance.now() - window.__stall.last)");
    const end = rssMiB(web);
    const note = stopped ? `  stopped after ${((Date.now() - t0) / 1000).toFixed(0)} s past ${RSS_STOP_MIB} MiB` : "";
    console.log(
      `${label.padEnd(38)} ${stall.toFixed(0).padStart(8)} ms   ${start.toFixed(0)} → ${end.toFixed(0)} MiB (${peak.toFixed(0)})${note}`,
    );
    if (stopped) break;
  }
} finally {
  await app.close();
  await tn.stop();
}
