// A network link in front of the game's server, for the tests and figures of downloads: an
// HTTP proxy on loopback that records every response (path, status, encoding, bytes on
// the wire) and, when given a rate, lets all of its connections together through at that
// many bytes a second, as one phone link shared by the page and its service worker.
import http from 'node:http';

export function startLink(target, { bytesPerSecond = 0 } = {}) {
  const upstream = new URL(target);
  const log = [];
  let nextFree = 0;  // when the shared link is free again (ms, Date.now())
  const take = (n) => {
    if (!bytesPerSecond) return null;
    const now = Date.now();
    nextFree = Math.max(now, nextFree) + (n * 1000) / bytesPerSecond;
    const wait = nextFree - now;
    return wait > 1 ? new Promise((r) => setTimeout(r, wait)) : null;
  };
  const PIECE = 8192;
  const server = http.createServer((req, res) => {
    const entry = { path: req.url.split('?')[0], query: req.url.includes('?') ? req.url.split('?')[1] : '',
      method: req.method, status: 0, encoding: '', bytes: 0, done: false, at: Date.now() };
    log.push(entry);
    const out = http.request({ host: upstream.hostname, port: upstream.port, path: req.url, method: req.method,
      headers: { ...req.headers, host: upstream.host } }, async (answer) => {
      entry.status = answer.statusCode;
      entry.encoding = answer.headers['content-encoding'] || '';
      res.writeHead(answer.statusCode, answer.headers);
      // the body through the link, piece by piece
      try {
        for await (const chunk of answer) {
          for (let at = 0; at < chunk.length; at += PIECE) {
            const piece = chunk.subarray(at, at + PIECE);
            const wait = take(piece.length);
            if (wait) await wait;
            if (res.destroyed) return;
            res.write(piece);
            entry.bytes += piece.length;
          }
        }
      } catch { res.destroy(); return; }
      entry.done = true;
      res.end();
    });
    out.on('error', () => { entry.status = 502; res.destroy(); });
    req.pipe(out);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => {
    resolve({
      url: `http://127.0.0.1:${server.address().port}/`,
      log,
      // bytes of the response bodies since `from` (an index into log)
      bytes: (from = 0) => log.slice(from).reduce((n, e) => n + e.bytes, 0),
      stop: () => new Promise((r) => { server.closeAllConnections?.(); server.close(() => r()); }),
    });
  }));
}
