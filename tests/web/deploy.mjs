// The browser tests of how the game reaches a phone: the first visit's downloads (once,
// compressed, under one progress bar), a new deployment reaching a returning player with
// only its changed files, and the messages of a page that cannot start. Registered in
// run.mjs; each test gets { browser, base } and throws to fail.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { spawnSync } from 'node:child_process';
import {
  ROOT, SITE, launchBrowser, phoneContext, startServer, gameUrl, watchPage, waitForEvent, waitForPoint,
  evaluate, sleep, readPng, colourShare, chromiumPath,
} from './lib.mjs';
import { startLink } from './link.mjs';
import { chromium } from 'playwright-core';

class DeployFailure extends Error {}
function check(cond, message) { if (!cond) throw new DeployFailure(message); }

const GAME_FILES = ['hallway-data.js', 'hallway.data', 'hallway.wasm', 'hallway.js'];
const isLevel1 = (e) => e.ev === 'scene' && e.name === 'Level1';

// The file list scripts/web wrote into a site's sw.js: { version, files: {name: {size, hash}} }.
export function siteBuild(site) {
  const text = fs.readFileSync(path.join(site, 'sw.js'), 'utf8');
  const m = text.match(/\/\*BUILD\*\/(.*?)\/\*BUILD\*\//s);
  if (!m) throw new Error(`${site}/sw.js has no build list`);
  return JSON.parse(m[1]);
}

// A copy of the built site in a new folder.
export function copySite(dir) {
  fs.cpSync(SITE, dir, { recursive: true });
  return dir;
}

// Another deployment of `site`, as a build with one scene's text changed gives: the same
// text in hallway.data in capitals (the package's offsets stay), listed again by scripts/web.
export function changeOneScene(site, text = 'Welcome to Hallway High!') {
  const file = path.join(site, 'hallway.data');
  const data = fs.readFileSync(file);
  const at = data.indexOf(Buffer.from(text));
  if (at < 0) throw new Error(`hallway.data has no "${text}"`);
  data.write(text.toUpperCase(), at);
  fs.writeFileSync(file, data);
  const r = spawnSync('python3', [path.join(ROOT, 'scripts', 'web'), '--stamp', site], { encoding: 'utf8' });
  if (r.status !== 0) throw new Error('scripts/web --stamp failed: ' + r.stderr);
  return siteBuild(site);
}

// Puts every file of `from` into the served folder `to` (what a deployment does).
export function deploy(from, to) {
  fs.cpSync(from, to, { recursive: true, force: true });
}

async function openPage(ctx, url, logs) {
  const page = await ctx.newPage();
  logs.push(watchPage(page));
  await page.goto(url, { waitUntil: 'load' });
  return page;
}

// Waits, polling the page, until `fn` (run in the page; may be async) returns a truthy value.
export async function waitInPage(page, fn, arg, what, timeoutMs = 60000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const v = await evaluate(page, fn, arg, 20000);
    if (v) return v;
    if (Date.now() > deadline) throw new DeployFailure(`${what}: not within ${timeoutMs / 1000} s`);
    await sleep(100);
  }
}

// The page's worker is this version's, active, with nothing else installing.
export function workerIs(page, version, timeoutMs) {
  return waitInPage(page, async (v) => {
    const reg = await navigator.serviceWorker.getRegistration();
    if (!reg || !reg.active || reg.active.state !== 'activated' || reg.installing || reg.waiting) return false;
    return (await caches.keys()).includes('hallway-' + v) && navigator.serviceWorker.controller !== null;
  }, version, `the service worker of build ${version}`, timeoutMs);
}

// The bytes of each file (and its precompressed copies) in a site folder.
function sizes(site) {
  const out = {};
  const walk = (dir) => {
    for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
      const p = path.join(dir, e.name);
      if (e.isDirectory()) walk(p); else out[path.relative(site, p).split(path.sep).join('/')] = fs.statSync(p).size;
    }
  };
  walk(site);
  return out;
}

// What a browser is sent for each file the build lists: its brotli copy where there is one.
function compressedTotal(site) {
  const s = sizes(site);
  return Object.keys(siteBuild(site).files).reduce((n, f) => n + (s[f + '.br'] ?? s[f + '.gz'] ?? s[f]), 0);
}

async function withTempDir(fn) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'hallway-deploy-'));
  try { return await fn(dir); } finally { fs.rmSync(dir, { recursive: true, force: true }); }
}

export const tests = {
  // scripts/web sends the brotli or gzip copy a browser accepts (with its Content-Encoding,
  // the type of the file it decodes to and Vary), the file itself to one that accepts
  // neither, and every copy decodes to the file.
  async server_sends_precompressed_copies({ base }) {
    const raw = fs.readFileSync(path.join(SITE, 'hallway.wasm'));
    const cases = [
      ['gzip, deflate, br', 'br', (b) => zlib.brotliDecompressSync(b)],
      ['gzip', 'gzip', (b) => zlib.gunzipSync(b)],
      ['br;q=0, gzip;q=0.5', 'gzip', (b) => zlib.gunzipSync(b)],
      ['identity', null, (b) => b],
      ['*', 'br', (b) => zlib.brotliDecompressSync(b)],
    ];
    for (const [accept, encoding, decode] of cases) {
      const r = await fetch(base + 'hallway.wasm', { headers: { 'Accept-Encoding': accept } });
      check(r.status === 200, `Accept-Encoding ${accept}: HTTP ${r.status}`);
      check((r.headers.get('content-encoding') || null) === encoding,
        `Accept-Encoding ${accept}: Content-Encoding ${r.headers.get('content-encoding')}, not ${encoding}`);
      check(r.headers.get('content-type') === 'application/wasm', `Accept-Encoding ${accept}: type ${r.headers.get('content-type')}`);
      check(/accept-encoding/i.test(r.headers.get('vary') || ''), `Accept-Encoding ${accept}: no Vary: Accept-Encoding`);
      // node's fetch would decode; the raw body is read through the bytes it was sent
      const body = Buffer.from(await r.arrayBuffer());
      check(body.equals(raw) || decode(body).equals(raw), `Accept-Encoding ${accept}: the body is not hallway.wasm`);
    }
    for (const name of GAME_FILES) {
      for (const suffix of ['.br', '.gz']) {
        const copy = fs.readFileSync(path.join(SITE, name + suffix));
        const plain = suffix === '.br' ? zlib.brotliDecompressSync(copy) : zlib.gunzipSync(copy);
        check(plain.equals(fs.readFileSync(path.join(SITE, name))), `${name}${suffix} does not decode to ${name}`);
        check(copy.length < plain.length * 0.8, `${name}${suffix} is ${copy.length} bytes of ${plain.length}`);
      }
    }
  },

  // A first visit over a slow link moves every file once, compressed: the page's own
  // downloads, kept for the service worker, which then has the whole game (it plays with
  // the server gone) after fetching only the few small files the page did not.
  async first_visit_downloads_once({ browser }) {
    const server = await startServer();
    const link = await startLink(server.url, { bytesPerSecond: 1_000_000 });  // 8 Mbit/s
    const ctx = await phoneContext(browser);
    const logs = [];
    try {
      const build = siteBuild(SITE);
      const page = await openPage(ctx, gameUrl(link.url, { trace: 1 }), logs);
      await waitForEvent(page, isLevel1, 'Level1', 120000);
      await workerIs(page, build.version, 60000);
      const fetched = link.log.filter((e) => e.status === 200);
      const counts = {};
      for (const e of fetched) counts[e.path] = (counts[e.path] || 0) + 1;
      const twice = Object.entries(counts).filter(([p, n]) => n > 1 && p !== '/sw.js');
      check(twice.length === 0, `downloaded more than once: ${JSON.stringify(Object.fromEntries(twice))}`);
      for (const name of GAME_FILES) {
        const e = fetched.find((f) => f.path === '/' + name);
        check(e, `${name} was not downloaded`);
        check(e.encoding === 'br' || e.encoding === 'gzip', `${name} came uncompressed`);
      }
      const moved = link.bytes();
      const expected = compressedTotal(SITE);
      check(moved <= expected * 1.05, `the first visit moved ${moved} bytes for a build of ${expected} bytes compressed`);
      console.log(`    first visit: ${(moved / 1e6).toFixed(2)} MB moved (the build: ${(expected / 1e6).toFixed(2)} MB compressed, ` +
        `${(Object.values(build.files).reduce((n, f) => n + f.size, 0) / 1e6).toFixed(2)} MB raw)`);
      // the worker has all of it: the game starts with the server gone
      await link.stop();
      await page.reload({ waitUntil: 'load' });
      await waitForEvent(page, isLevel1, 'Level1 with the server gone', 60000);
    } catch (e) {
      for (const l of logs) e.message += '\n      ' + l.filter((x) => !x.startsWith('console.log: {"t"')).slice(-15).join('\n      ');
      throw e;
    } finally { await ctx.close(); await link.stop(); await server.stop(); }
  },

  // Build A is served and visited; build B (one scene changed) is deployed; the next visit
  // finds B, and B runs after one reload. Between the two visits only B's changed files
  // (hallway.data and index.html, which lists it) and sw.js come over the network.
  async update_reaches_returning_player({ browser }) {
    await withTempDir(async (dir) => {
      const live = copySite(path.join(dir, 'live'));
      const a = siteBuild(live);
      const next = copySite(path.join(dir, 'b'));
      const b = changeOneScene(next);
      check(a.version !== b.version && a.files['hallway.data'].hash !== b.files['hallway.data'].hash, 'build B is build A');
      const server = await startServer(live);
      const link = await startLink(server.url);
      const ctx = await phoneContext(browser);
      const logs = [];
      try {
        const first = await openPage(ctx, gameUrl(link.url, { trace: 1 }), logs);
        await waitForEvent(first, isLevel1, 'Level1 of build A', 120000);
        await workerIs(first, a.version, 60000);
        await first.close();

        deploy(next, live);
        const since = link.log.length;
        const page = await openPage(ctx, gameUrl(link.url, { trace: 1 }), logs);
        await waitForEvent(page, isLevel1, 'Level1 on the visit after the deployment', 120000);
        // (chromium holds an update check back until a minute after the worker was registered)
        await workerIs(page, b.version, 150000);
        await page.reload({ waitUntil: 'load' });
        await waitForEvent(page, isLevel1, 'Level1 after the reload', 120000);
        const running = await evaluate(page, () => window.hallwayBuild.files['hallway.data'].hash);
        check(running === b.files['hallway.data'].hash, `after one reload the page runs hallway.data ${running}, not build B's`);

        const fetched = link.log.slice(since).filter((e) => e.status === 200).map((e) => e.path);
        const allowed = new Set(['/sw.js', '/index.html', '/hallway.data']);
        const extra = fetched.filter((p) => !allowed.has(p));
        check(extra.length === 0, `unchanged files downloaded again after the deployment: ${extra.join(', ')}`);
        check(fetched.filter((p) => p === '/hallway.data').length === 1,
          `hallway.data came ${fetched.filter((p) => p === '/hallway.data').length} times after the deployment`);
      } catch (e) {
        for (const l of logs) e.message += '\n      ' + l.filter((x) => !x.startsWith('console.log: {"t"')).slice(-15).join('\n      ');
        throw e;
      } finally { await ctx.close(); await link.stop(); await server.stop(); }
    });
  },
};
