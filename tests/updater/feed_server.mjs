// Loopback HTTPS server for the update client's tests.
// Usage: node feed_server.mjs DIR CERT KEY [PORT]
// Serves DIR/<name> for GET /<name>. Beside a file, <name>.status holds another status code,
// <name>.delay a delay in milliseconds, <name>.redirect a Location to answer 302 with,
// <name>.rate a rate in bytes a second to send the body at, and <name>.stall a count of bytes
// after which the body stops while the connection stays open (with either, the full length is
// announced). Every request is appended to DIR/requests.log as "<path> accept=<Accept header>". Prints "port N M H":
// https on 127.0.0.1 (PORT when given), https on 127.0.0.2 (not named in the certificate), and
// plain http on 127.0.0.1.
import fs from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import path from 'node:path';

const [dir, certFile, keyFile, fixedPort] = process.argv.slice(2);
const read = (f) => (fs.existsSync(f) ? fs.readFileSync(f) : null);

const handler = (req, res) => {
  const name = path.basename(decodeURIComponent(new URL(req.url, 'https://x').pathname));
  fs.appendFileSync(path.join(dir, 'requests.log'), `/${name} accept=${req.headers.accept}\n`);
  const file = path.join(dir, name);
  const delay = Number(read(`${file}.delay`) ?? 0);
  setTimeout(() => {
    const redirect = read(`${file}.redirect`);
    if (redirect) {
      res.writeHead(302, { Location: redirect.toString().trim() });
      res.end();
      return;
    }
    const body = read(file);
    const status = Number(read(`${file}.status`) ?? (body ? 200 : 404));
    const rate = Number(read(`${file}.rate`) ?? 0);
    const stall = read(`${file}.stall`);
    if (body && status !== 204 && (rate > 0 || stall !== null)) {
      res.writeHead(status, { 'Content-Type': 'application/octet-stream', 'Content-Length': body.length });
      trickle(res, stall === null ? body : body.subarray(0, Number(stall)), rate, stall === null);
      return;
    }
    res.writeHead(status, { 'Content-Type': 'application/octet-stream' });
    res.end(status === 204 ? undefined : body ?? undefined);
  }, delay);
};

// Sends `bytes` at `rate` bytes a second (at once when 0), then ends the answer or, when `end` is
// false, leaves it open until the client goes.
function trickle(res, bytes, rate, end) {
  const every = rate > 0 ? Math.max(50, 1000 / rate) : 0;
  const piece = rate > 0 ? Math.max(1, Math.round((rate * every) / 1000)) : bytes.length;
  let sent = 0;
  let timer = null;
  const step = () => {
    if (sent < bytes.length) {
      res.write(bytes.subarray(sent, sent + piece));
      sent += piece;
    }
    if (sent >= bytes.length) {
      clearInterval(timer);
      if (end) res.end();
    }
  };
  res.on('close', () => clearInterval(timer));
  step();
  if (sent < bytes.length) timer = setInterval(step, every);
}

// The second listener, on another loopback address that the certificate does not name, lets the
// tests see a host-name mismatch.
const tls = { cert: fs.readFileSync(certFile), key: fs.readFileSync(keyFile) };
const named = https.createServer(tls, handler);
const unnamed = https.createServer(tls, handler);
// A plain-HTTP listener serving the same files: the client must never talk to it.
const plain = http.createServer(handler);
named.listen(Number(fixedPort ?? 0), '127.0.0.1', () => {
  unnamed.listen(0, '127.0.0.2', () => {
    plain.listen(0, '127.0.0.1', () => {
      const ports = [named, unnamed, plain].map((s) => s.address().port);
      process.stdout.write(`port ${ports.join(' ')}\n`);
    });
  });
});
process.on('SIGTERM', () => process.exit(0));
