// What the X server shows: the program's top-level windows by title (xwininfo, xprop).
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import { waitFor } from "./webdriver.mjs";

const xwininfo = (args, env) => execFileSync("xwininfo", args, { env, encoding: "utf8", timeout: 10000 });
const topLevelLines = (env) => xwininfo(["-root", "-children"], env).split("\n");
const viewable = (id, env) => /Map State: IsViewable/.test(xwininfo(["-id", id], env));

// Mapped top-level windows whose title is exactly `title`: [{id, width, height, x, y}].
export function windowsTitled(title, env = process.env) {
  const found = [];
  for (const line of topLevelLines(env)) {
    const m = line.match(/^\s+(0x[0-9a-f]+) "(.*)": \(.*\)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+)/);
    if (!m || m[2] !== title || !viewable(m[1], env)) continue;
    found.push({ id: m[1], width: Number(m[3]), height: Number(m[4]), x: Number(m[5]), y: Number(m[6]) });
  }
  return found;
}

// How many pixels of the rectangle {x, y, width, height} in an Xvfb screen file (XWD, 32 bits a
// pixel, as startX's X server keeps it) satisfy `match(r, g, b)`: what a window shows, for a
// program that no driver can ask.
export function countPixels(screenFile, rect, match) {
  const b = fs.readFileSync(screenFile);
  const u = (o) => b.readUInt32BE(o);
  const [width, height, lsbFirst, bytesPerLine] = [u(16), u(20), u(28) === 0, u(48)];
  const start = u(0) + u(76) * 12; // the header, then the colour map
  let n = 0;
  for (let y = Math.max(0, rect.y); y < Math.min(height, rect.y + rect.height); y++) {
    for (let x = Math.max(0, rect.x); x < Math.min(width, rect.x + rect.width); x++) {
      const p = start + y * bytesPerLine + x * 4;
      const [r, g, bl] = lsbFirst ? [b[p + 2], b[p + 1], b[p]] : [b[p + 1], b[p + 2], b[p + 3]];
      if (match(r, g, bl)) n++;
    }
  }
  return n;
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
