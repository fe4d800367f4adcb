// The update polling and banner with a stand-in host answer.
import { test } from "node:test";
import assert from "node:assert/strict";
import { fakeHost, loadPage, settle } from "./lib/page.mjs";

function bannerPage(t, handlers, desktop = true) {
  t.mock.timers.enable({ apis: ["setTimeout", "setInterval"] });
  const host = fakeHost(handlers);
  const page = loadPage({ host, desktop });
  page.eval("startUpdatePolling()");
  const banner = () => (page.visible("updBanner") ? page.$("updText").textContent : null);
  const at = async (ms) => {
    t.mock.timers.tick(ms);
    await settle();
  };
  return { page, host, banner, at };
}

test("polls at 3, 8, 20 and 45 s, then every 10 minutes, and shows the offered version", async (t) => {
  let offer = null;
  const { host, banner, at } = bannerPage(t, { update_available: () => offer });
  const polls = [];
  for (const step of [2999, 1, 4999, 1, 11999, 1, 24999, 1]) {
    await at(step);
    polls.push(host.count("update_available"));
  }
  assert.deepEqual(polls, [0, 1, 1, 2, 2, 3, 3, 4]);
  assert.equal(banner(), null);
  offer = "0.2.0";
  await at(600000 - 45000 - 1);
  assert.equal(host.count("update_available"), 4);
  await at(1);
  assert.equal(host.count("update_available"), 5);
  assert.equal(banner(), "Update 0.2.0 available");
  offer = "0.2.0-rc1";
  await at(600000);
  assert.equal(banner(), null, "a malformed answer hides the banner");
});

test("installing: clicks and polls do nothing; a failure brings the button back until the next poll", async (t) => {
  let finish;
  const install = () => new Promise((_, reject) => (finish = reject));
  let offer = "0.2.0";
  const { page, host, banner, at } = bannerPage(t, { update_available: () => offer, update_install: install });
  await at(3000);
  page.click("btnUpdate");
  page.click("btnUpdate");
  assert.equal(host.count("update_install"), 1);
  assert.equal(banner(), "Updating… the app will reopen");
  assert.ok(!page.visible("btnUpdate"));
  await at(5000); // the 8 s poll
  assert.equal(host.count("update_available"), 1, "no poll while installing");
  assert.equal(banner(), "Updating… the app will reopen");

  finish("E_UPDATE_FAILED: the signature was made with another key");
  await settle();
  assert.equal(banner(), "Update failed. Try again later.");
  assert.ok(page.visible("btnUpdate"));
  await at(12000); // the 20 s poll
  assert.equal(banner(), "Update 0.2.0 available");
  page.click("btnUpdate");
  finish("E_NO_UPDATE");
  await settle();
  offer = null;
  await at(25000); // the 45 s poll: the host no longer offers it
  assert.equal(banner(), null);
});

test("outside the desktop no timer is set and the banner stays hidden", async (t) => {
  const { host, banner, at } = bannerPage(t, { update_available: "0.2.0" }, false);
  await at(3600000);
  assert.equal(host.count("update_available"), 0);
  assert.equal(banner(), null);
});
