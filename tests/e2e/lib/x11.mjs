// What the X server shows: the program's top-level windows by title (xwininfo, xprop).
import { execFileSync } from "node:child_process";
import { waitFor } from "./webdriver.mjs";

const xwininfo = (args, env) => execFileSync("xwininfo", args, { env, encoding: "utf8", timeout: 10000 });
const topLevelLines = (env) => xwininfo(["-root", "-children"], env).split("\n");
const viewable = (id, env) => /Map State: IsViewable/.test(xwininfo(["-id", id], env));

// Mapped top-level windows whose title is exactly `title`: [{id, width, height}].
export function windowsTitled(title, env = process.env) {
  const found = [];
  for (const line of topLevelLines(env)) {
    const m = line.match(/^\s+(0x[0-9a-f]+) "(.*)": \(.*\)\s+(\d+)x(\d+)\+/);
    if (!m || m[2] !== title || !viewable(m[1], env)) continue;
    found.push({ id: m[1], width: Number(m[3]), height: Number(m[4]) });
  }
  return found;
}

// Waits for the program's main window(s) to be mapped; resolves windowsTitled's list.
export const mainWindows = (env = process.env, timeout = undefined) =>
  waitFor(
    () => {
      const found = windowsTitled("Dovrelaine Wallet", env);
      return found.length && found;
    },
    { timeout, message: "the main window" },
  );

// Whether a client of the X server runs the program `name` (its windows' class): a program that
// has ended has no windows left, its hidden ones included.
export function clientRuns(name, env = process.env) {
  return topLevelLines(env).some((line) => line.includes(`("${name}" `));
}

// The mapped top-level windows other than `except` (a context menu or a drag's icon is one).
export const otherWindows = (except, env = process.env) =>
  topLevelLines(env)
    .map((l) => l.match(/^\s+(0x[0-9a-f]+) /)?.[1])
    .filter((id) => id && id !== except && viewable(id, env));
