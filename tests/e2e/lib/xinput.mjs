// Real X input to the program's window (xdotool) and the selections as a second X client sees
// them (xclip), with waits for the page to have taken the input.
import { execFileSync, spawnSync } from "node:child_process";
import { waitFor } from "./webdriver.mjs";

// `h`: the page helpers (lib/wallet.mjs); `win`: the main window's X id.
export function xInput(app, h, win) {
  const xdotool = (...args) => execFileSync("xdotool", args, { env: app.env, encoding: "utf8", timeout: 30000 });

  // The input the page has taken so far: mouse button releases, and presses of the right Shift
  // alone, which end every run of keys and change nothing.
  const taken = () =>
    h.exec(`if (!window.__taken) {
        const t = (window.__taken = { mouseup: 0, sentinel: 0 });
        addEventListener("mouseup", () => t.mouseup++, true);
        addEventListener("keyup", (e) => e.code === "ShiftRight" && t.sentinel++, true);
      }
      return window.__taken;`);
  // Runs xdotool and waits until the page has taken `n` more of the given kind of input.
  async function input(kind, n, ...args) {
    const before = (await taken())[kind];
    xdotool(...args);
    await waitFor(async () => (await taken())[kind] >= before + n, { timeout: 20000, message: `the page to take the ${kind}` });
  }
  const keys = (...k) => input("sentinel", 1, "windowfocus", "--sync", win, "key", "--delay", "30", ...k, "Shift_R");
  const xclip = (selection, target) => {
    const r = spawnSync("xclip", ["-o", "-selection", selection, ...(target ? ["-t", target] : [])], { env: app.env, encoding: "utf8", timeout: 5000 });
    return r.status === 0 ? r.stdout : null; // null: nobody owns the selection
  };
  // Another program takes a selection with `text`; resolves once it serves it.
  async function offerElsewhere(selection, text) {
    execFileSync("sh", ["-c", `printf %s "$1" | xclip -i -selection ${selection} >/dev/null 2>&1`, "sh", text], { env: app.env, timeout: 10000 });
    await waitFor(() => xclip(selection) === text, { timeout: 10000, message: `"${text}" in ${selection}` });
  }
  // Resolves once the host has taken every message the page sent before: the page's messages
  // reach the host in order.
  const hostCaughtUp = () =>
    app.session.executeAsync(`const done = arguments[0];
      requestAnimationFrame(() => requestAnimationFrame(() =>
        window.__DVRL_SHELL__.invoke("ks_load", {}).then(() => done(true), () => done(true))));`);

  // A point of an element in window coordinates: its box at the fractions (fx, fy), or with
  // `text`, the middle of its first text's first character.
  const point = (css, fx = 0.5, fy = 0.5, text = false) =>
    h.exec(
      `const [css, fx, fy, text] = arguments;
       const e = document.querySelector(css);
       e.scrollIntoView({ block: "nearest" });
       let r = e.getBoundingClientRect();
       if (text) {
         const walker = document.createTreeWalker(e, NodeFilter.SHOW_TEXT, (n) => (n.data.trim() ? 1 : 3));
         const range = document.createRange();
         const node = walker.nextNode();
         const at = node.data.search(/\\S/);
         range.setStart(node, at);
         range.setEnd(node, at + 1);
         r = range.getBoundingClientRect();
       }
       return [Math.round(r.x + r.width * fx), Math.round(r.y + r.height * fy)];`,
      [css, fx, fy, text],
    );
  const at = async (css, fx, fy, text) => ["mousemove", "--window", win, ...(await point(css, fx, fy, text)).map(String)];
  const clicks = async (n, css, fx, fy, text) => input("mouseup", n, ...(await at(css, fx, fy, text)), "click", "--repeat", String(n), "--delay", "60", "1");
  // From a point to the far end of an element, through its middle.
  const drag = async (from, to) =>
    input("mouseup", 1, ...from, "mousedown", "1", ...(await at(to, 0.5, 0.5)), ...(await at(to, 0.98, 0.9)), "mouseup", "1");

  return { xdotool, taken, input, keys, xclip, offerElsewhere, hostCaughtUp, point, at, clicks, drag };
}
