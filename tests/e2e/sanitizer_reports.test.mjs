// Which sanitizer reports of a launch fail it: removeHome reads the report files that the
// sanitizer build wrote into the home. Trimmed from reports of the real program.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { makeEnv, removeHome } from "./lib/app.mjs";

const jsc = "/lib/x86_64-linux-gnu/libjavascriptcoregtk-4.1.so.0";
const webkit = "/lib/x86_64-linux-gnu/libwebkit2gtk-4.1.so.0";
const header = "=================================================================\n==4242==ERROR: LeakSanitizer: detected memory leaks\n";
const summary = (n) => `SUMMARY: AddressSanitizer: ${n} byte(s) leaked in 1 allocation(s).\n`;
// One of the blocks WebKit leaves with each web view.
const webViewBlock = `
Indirect leak of 136 byte(s) in 1 object(s) allocated from:
    #0 0x7f0527eb89cf in __interceptor_malloc ../../../../src/libsanitizer/asan/asan_malloc_linux.cpp:69
    #1 0x7f052114fe04  (${jsc}+0x194fe04)
    #2 0x7f05231313a8  (${webkit}+0xd313a8)
    #3 0x7f05222ba982 in g_object_new_valist (/lib/x86_64-linux-gnu/libgobject-2.0.so.0+0x1d982)
    #4 0x561e25fb0f1f in shell::App::build_window(shell::WindowConfig const&) /src/host/shell/app.cpp:330
`;
const hostLeak = `
Direct leak of 32 byte(s) in 1 object(s) allocated from:
    #0 0x7efddc4b94c8 in operator new(unsigned long) ../../../../src/libsanitizer/asan/asan_new_delete.cpp:95
    #1 0x55815dddf2b9 in host::dispatch(host::CommandBodies const&, host::Spawners const&, shell::Invoke) /src/host/main/dispatcher.cpp:43
`;
// A string that our code leaks through GLib, kept alive only by another leaked block.
const glibIndirect = `
Indirect leak of 24 byte(s) in 1 object(s) allocated from:
    #0 0x7f30ddcb89cf in __interceptor_malloc ../../../../src/libsanitizer/asan/asan_malloc_linux.cpp:69
    #1 0x7f30d75fd658 in g_malloc (/lib/x86_64-linux-gnu/libglib-2.0.so.0+0x5a658)
    #2 0x7f30d75fd999 in g_strdup (/lib/x86_64-linux-gnu/libglib-2.0.so.0+0x5a999)
    #3 0x7f30d8eb6548  (${webkit}+0xcb6548)
    #4 0x561e25fb0f1f in shell::App::build_window(shell::WindowConfig const&) /src/host/shell/app.cpp:330
`;
const useAfterFree = `=================================================================
==4243==ERROR: AddressSanitizer: heap-use-after-free on address 0x60300018b628 at pc 0x560bd4308751
READ of size 8 at 0x60300018b628 thread T0
    #0 0x560bd4308750 in host::dispatch(host::CommandBodies const&, host::Spawners const&, shell::Invoke) /src/host/main/dispatcher.cpp:39
SUMMARY: AddressSanitizer: heap-use-after-free /src/host/main/dispatcher.cpp:39 in host::dispatch
`;

test("a launch fails on a report of ours and passes on WebKit's own web view cycle only", () => {
  const cases = [
    ["no report", [], false],
    ["WebKit's web view cycle", [header + webViewBlock + webViewBlock + summary(272)], false],
    ["the cycle beside a leak of ours", [header + webViewBlock + hostLeak + summary(168)], true],
    ["an indirect leak made through GLib", [header + webViewBlock + glibIndirect + summary(160)], true],
    ["a use after free", [useAfterFree], true],
    ["a clean report beside one of ours", [header + webViewBlock + summary(136), useAfterFree], true],
  ];
  for (const [name, reports, fails] of cases) {
    const env = makeEnv("unix:path=/nonexistent/bus");
    const dir = path.join(env.HOME, "sanitizer-reports");
    fs.mkdirSync(dir);
    reports.forEach((text, i) => fs.writeFileSync(path.join(dir, `report.${4242 + i}`), text));
    if (fails) {
      assert.throws(() => removeHome(env), /the sanitizer reported/, name);
    } else {
      assert.doesNotThrow(() => removeHome(env), name);
    }
    assert.ok(!fs.existsSync(env.HOME), `${name}: the home is removed either way`);
  }
});
