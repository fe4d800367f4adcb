// The local profile's update feed for end-to-end files: a throwaway test CA with a certificate for
// loopback, minisign signatures, and tests/updater/feed_server.mjs on the profile's fixed port.
// Only one file that serves it may run at a time on the machine.
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { stopProcess, track, within } from "./webdriver.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
export const FEED_PORT = 47980;
// The local profile trusts this key; its secret half is committed for the tests alone.
export const TEST_KEY = path.join(here, "../../updater/test-signing.key");

export const feedUrl = (name) => `https://127.0.0.1:${FEED_PORT}/${name}`;

const sh = (dir, cmd, args) => execFileSync(cmd, args, { cwd: dir, stdio: ["ignore", "ignore", "pipe"] });

// Makes ca.pem, srv.pem and srv.key in `dir`.
export function makeTls(dir) {
  sh(dir, "openssl", ["req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
    "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=dvrl-e2e-ca"]);
  sh(dir, "openssl", ["req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
    "-keyout", "srv.key", "-out", "srv.csr", "-subj", "/CN=localhost"]);
  fs.writeFileSync(path.join(dir, "ext.cnf"), "subjectAltName=IP:127.0.0.1,DNS:localhost\n");
  sh(dir, "openssl", ["x509", "-req", "-in", "srv.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
    "-CAcreateserial", "-out", "srv.pem", "-days", "2", "-extfile", "ext.cnf"]);
}

// What the program needs to reach the feed made in `dir`: the test CA, and no proxy on loopback.
export const feedEnv = (dir) => ({
  CURL_CA_BUNDLE: path.join(dir, "ca.pem"),
  no_proxy: "127.0.0.1,localhost",
  NO_PROXY: "127.0.0.1,localhost",
});

// A minisign key pair without a password in `dir`: NAME.pub and NAME.key; returns the secret's path.
export function makeKey(dir, name) {
  sh(dir, "minisign", ["-G", "-f", "-W", "-p", `${name}.pub`, "-s", `${name}.key`]);
  return path.join(dir, `${name}.key`);
}

// Signs `file` with the secret key for `version` into FILE.minisig; returns the signature as a
// feed carries it (base64 of the signature file).
export function sign(key, file, version) {
  sh(path.dirname(file), "minisign", ["-S", "-s", key, "-m", file, "-x", `${file}.minisig`,
    "-t", `timestamp:1\tversion:${version}`]);
  return fs.readFileSync(`${file}.minisig`).toString("base64");
}

// Serves `www` on FEED_PORT with the certificate made in `dir`; resolves with a stop function.
export async function startFeed(www, dir) {
  const proc = track(spawn("node", [path.join(here, "../../updater/feed_server.mjs"), www,
    path.join(dir, "srv.pem"), path.join(dir, "srv.key"), String(FEED_PORT)],
  { stdio: ["ignore", "pipe", "inherit"] }));
  const listening = new Promise((resolve, reject) => {
    proc.stdout.once("data", resolve);
    proc.once("exit", (code) => reject(new Error(`feed server exited with ${code}`)));
  });
  try {
    await within(30000, "the feed server to listen", listening);
  } catch (e) {
    await stopProcess(proc);
    throw e;
  }
  return { stop: () => stopProcess(proc) };
}
