// The window's policies in the real window: it stays on its page, never opens a second window,
// and hands only admitted links to the desktop's default handler.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { launchApp } from "./lib/app.mjs";
import { sleep, waitFor } from "./lib/webdriver.mjs";
import { installUrlHandler } from "./lib/url-handler.mjs";

let app;
let handler;
before(async () => {
  handler = installUrlHandler();
  app = await launchApp({ env: handler.env });
  await app.ready();
});
after(async () => {
  await app?.close();
  handler?.remove();
});

// The desktop's handler gets each admitted link in a process of its own, started after an
// asynchronous look-up, so links are logged in no fixed order and may come well after the window
// has moved on. A case therefore waits until every link it expects, and the admitted sentinel it
// navigates to last, has been logged, and then until the log has been quiet for a while, so that
// a link that should have been refused would still show up.
const kLinkTimeout = 60000;
const kQuietMs = 1000;
async function openedAfter(action, sentinel, expected) {
  const start = handler.opened().length;
  const logged = () => handler.opened().slice(start);
  await action();
  await navigate(sentinel);
  await waitFor(() => [...expected, sentinel].every((u) => logged().includes(u)), {
    timeout: kLinkTimeout,
    message: `${[...expected, sentinel].join(", ")} to open; opened: ${logged().join(", ")}`,
  });
  await untilQuiet(logged);
  return logged().filter((u) => u !== sentinel).sort();
}
async function untilQuiet(logged) {
  let count = logged().length;
  let since = Date.now();
  await waitFor(
    () => {
      if (logged().length !== count) [count, since] = [logged().length, Date.now()];
      return Date.now() - since >= kQuietMs;
    },
    { timeout: kLinkTimeout, message: "the handler's log to settle" },
  );
}
// One navigation at a time: a second one started at once would replace the first before the
// window's policy is even asked about it.
const navigate = (url) =>
  app.session.executeAsync("location.assign(arguments[0]); setTimeout(arguments[1], 150);", [url]);

// A link with a new-window target, clicked like a user would.
async function clickBlank(url) {
  await app.session.execute(
    `const a = document.createElement("a");
     a.id = "probe"; a.href = arguments[0]; a.target = "_blank"; a.rel = "noopener noreferrer";
     a.textContent = "probe"; document.body.prepend(a);`,
    [url],
  );
  await app.session.click(await app.session.find("#probe"));
  await app.session.execute('document.getElementById("probe").remove()');
}

// A script's window.open, from a click so that it counts as a user gesture.
async function clickWindowOpen(url) {
  await app.session.execute(
    `const b = document.createElement("button");
     b.id = "opener"; b.textContent = "open"; document.body.prepend(b);
     b.addEventListener("click", () => { window.__opened = window.open(arguments[0]); });`,
    [url],
  );
  await app.session.click(await app.session.find("#opener"));
  await app.session.execute('document.getElementById("opener").remove()');
}

async function stillHome() {
  await sleep(100);
  assert.equal(await app.session.url(), "dvrl://localhost/index.html");
  assert.equal((await app.session.windowHandles()).length, 1);
}

test("refused navigations open admitted links in the browser; the window stays", async () => {
  const admitted = ["https://wallet.dovrelaine.example/tx/0x01?x=1#y", "https://www.dovrelaine.example/Case"];
  const got = await openedAfter(async () => {
    await navigate("https://wallet.dovrelaine.example/tx/0x01?x=1#y");
    await navigate("https://WWW.Dovrelaine.EXAMPLE/Case");
    await navigate("http://dovrelaine.example/plain");
    await navigate("https://dovrelaine.example:8443/port");
    await navigate("https://user:pw@dovrelaine.example/userinfo");
    await navigate("https://evildovrelaine.example/");
    await navigate("https://x.example/DovrelaineDVRL?");
    await navigate("mailto:team@dovrelaine.example");
    await navigate("file:///etc/hostname");
    await navigate("about:blank");
  }, "https://dovrelaine.example/sentinel-1", admitted);
  assert.deepEqual(got, [...admitted].sort());
  await stillHome();
});

test("new-window requests never open a window; admitted ones go to the browser", async () => {
  const admitted = ["https://x.example/DovrelaineDVRL//", "https://instagram.example/dovrelaine.wallet"];
  const got = await openedAfter(async () => {
    await clickBlank("https://x.example/DovrelaineDVRL//");
    await clickBlank("https://x.example/dovrelainedvrl");
    await clickBlank("https://discord.example/invite/Dvr8Lq2#");
    await clickWindowOpen("https://instagram.example/dovrelaine.wallet");
    await clickWindowOpen("data:text/html,<p>x</p>");
    await clickWindowOpen("dvrl://localhost/index.html");
  }, "https://dovrelaine.example/sentinel-2", admitted);
  assert.deepEqual(got, [...admitted].sort());
  assert.equal(await app.session.execute("return window.__opened"), null);
  await stillHome();
});

test("the footer's community links open in the browser", async () => {
  const hrefs = await app.session.execute(
    "return [...document.querySelectorAll('footer a')].map((a) => a.href)",
  );
  assert.equal(hrefs.length, 5);
  const anchors = await app.session.cmd("POST", "/elements", { using: "css selector", value: "footer a" });
  const before = handler.opened().length;
  for (const a of anchors) await app.session.click(Object.values(a)[0]);
  await waitFor(() => handler.opened().length >= before + 5, {
    timeout: kLinkTimeout,
    message: "five links to open",
  });
  assert.deepEqual(handler.opened().slice(before).sort(), [...hrefs].sort());
  await stillHome();
});
