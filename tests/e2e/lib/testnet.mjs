// The local test network for the end-to-end files named net-*.test.mjs: the local build's wallet
// server is compiled in at 127.0.0.1:47979, so these files run one at a time (tests/e2e/run.sh).
import { startServer, TOKENS } from "../../../tools/testnet/server.mjs";
import { waitFor } from "./webdriver.mjs";

export const NET_PORT = 47979;

// Starts the network on the wallet's port with the checker run.sh points at; blocks come only
// from net.mine() unless blockMs is given.
export function startNetwork(opts = {}) {
  return startServer({ port: NET_PORT, txcheck: process.env.DVRL_TXCHECK, blockMs: 0, ...opts });
}

// Waits until the node has accepted `count` transactions in all (the page's submissions) and
// returns the last one as the node decoded it.
export async function submitted(tn, count = 1, timeout = 60000) {
  await waitFor(() => tn.net.received.length >= count, { timeout, message: `${count} accepted transaction(s)` });
  return tn.net.received[count - 1];
}

// Gives `owner` ten tokens in the open page (the default one and nine of the network's, named by
// `tag`), stored as the chain's list and drawn; returns the list.
export async function tenTokens(tn, h, owner, tag) {
  const list = [{ address: TOKENS.default, symbol: "DVTT", name: "DvrlTestToken", decimals: 18 }];
  const name = tag[0].toUpperCase() + tag.slice(1);
  const symbol = tag.slice(0, 2).toUpperCase();
  for (let i = 1; i < 10; i++) {
    const address = tn.net.addToken(tag + i, { name: name + " " + i, symbol: symbol + i, decimals: 6 });
    tn.net.fundToken(address, owner, 1000000n * BigInt(i));
    list.push({ address, symbol: symbol + i, name: name + " " + i, decimals: 6 });
  }
  await h.exec("localStorage.setItem('dvrl.tokens.79791', arguments[0]); renderTokens()", [JSON.stringify(list)]);
  return list;
}
