// Loopback HTTPS server for the update client's tests.
// Usage: node feed_server.mjs DIR CERT KEY [PORT]
// Serves DIR/<name> for GET /<name>. Beside a file, <name>.status holds another status code,
// <name>.delay a delay in milliseconds and <name>.redirect a Location to answer 302 with. Every
// request is appended to DIR/requests.log as "<path> accept=<Accept header>". Prints "port N M H":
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
    res.writeHead(status, { 'Content-Type': 'application/octet-stream' });
    res.end(status === 204 ? undefined : body ?? undefined);
  }, delay);
};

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
