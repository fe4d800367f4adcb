// What the X server shows: the program's top-level windows by title (xwininfo, xprop).
import { execFileSync } from "node:child_process";

// Mapped top-level windows whose title is exactly `title`: [{id, width, height}].
export function windowsTitled(title, env = process.env) {
  const out = execFileSync("xwininfo", ["-root", "-children"], { env, encoding: "utf8", timeout: 10000 });
  const found = [];
  for (const line of out.split("\n")) {
    const m = line.match(/^\s+(0x[0-9a-f]+) "(.*)": \(.*\)\s+(\d+)x(\d+)\+/);
    if (!m || m[2] !== title) continue;
    const info = execFileSync("xwininfo", ["-id", m[1]], { env, encoding: "utf8", timeout: 10000 });
    if (!/Map State: IsViewable/.test(info)) continue;
    found.push({ id: m[1], width: Number(m[3]), height: Number(m[4]) });
  }
  return found;
}

// Whether a client of the X server runs the program `name` (its windows' class): a program that
// has ended has no windows left, its hidden ones included.
export function clientRuns(name, env = process.env) {
  const out = execFileSync("xwininfo", ["-root", "-children"], { env, encoding: "utf8", timeout: 10000 });
  return out.split("\n").some((line) => line.includes(`("${name}" `));
}

// The mapped top-level windows other than `except` (a context menu or a drag's icon is one).
export const otherWindows = (except, env = process.env) =>
  execFileSync("xwininfo", ["-root", "-children"], { env, encoding: "utf8", timeout: 10000 })
    .split("\n")
    .map((l) => l.match(/^\s+(0x[0-9a-f]+) /)?.[1])
    .filter((id) => id && id !== except && /IsViewable/.test(execFileSync("xwininfo", ["-id", id], { env, encoding: "utf8", timeout: 10000 })));
