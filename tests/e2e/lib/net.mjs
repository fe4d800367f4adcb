// The local test network for the end-to-end files that need it (tests/e2e/net-*.test.mjs): the
// wallet's local build has it compiled in at 127.0.0.1:47979, so only one such file runs at a time.
import { startServer } from "../../../tools/testnet/server.mjs";
import { sleep } from "./webdriver.mjs";

export const NET_PORT = 47979;

// Starts the network on the wallet's port; waits a while for the port when it is still taken (a
// previous file's network closing, or a neighbour's run on a shared machine).
export async function startNet(opts = {}) {
  const end = Date.now() + 120000;
  for (;;) {
    try {
      return await startServer({ port: NET_PORT, blockMs: 0, fundNew: 0n, ...opts });
    } catch (e) {
      if (e.code !== "EADDRINUSE" || Date.now() > end) throw e;
      await sleep(500);
    }
  }
}
