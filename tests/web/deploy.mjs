// The browser tests of how the game reaches a phone: the first visit's downloads (once,
// compressed, under one progress bar), a new deployment reaching a returning player with
// only its changed files, and the messages of a page that cannot start. Imported by
// run.mjs; each test gets { browser, base } and throws to fail.
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { spawnSync } from 'node:child_process';
import {
  ROOT, SITE, phoneContext, startServer, gameUrl, watchPage, waitForEvent, evaluate, sleep, readPng, colourShare,
  chromiumPath, defineTests, check, Failure, pageLogs,
} from './lib.mjs';
import { startLink } from './link.mjs';
import { chromium } from 'playwright-core';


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

async function openPage(ctx, url) {
  const page = await ctx.newPage();
  pageLogs.push(watchPage(page));
  await page.goto(url, { waitUntil: 'load' });
  return page;
}

// Waits, polling the page, until `fn` (run in the page; may be async) returns a truthy value.
export async function waitInPage(page, fn, arg, what, timeoutMs = 60000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const v = await evaluate(page, fn, arg, 20000);
    if (v) return v;
    if (Date.now() > deadline) throw new Failure(`${what}: not within ${timeoutMs / 1000} s`);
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

// A GET whose body is given as it came (fetch would decode it).
function rawGet(url, headers) {
  return new Promise((resolve, reject) => {
    http.get(url, { headers }, (res) => {
      const parts = [];
      res.on('data', (d) => parts.push(d));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(parts) }));
    }).on('error', reject);
  });
}

async function withTempDir(fn) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'hallway-deploy-'));
  try { return await fn(dir); } finally { fs.rmSync(dir, { recursive: true, force: true }); }
}

// chromium has no switch to turn WebAssembly tail calls off: this makes its WebAssembly
// refuse, as an older browser's does, every module whose code section holds the byte of
// return_call (0x12): validate() says no, compiling throws a CompileError.
function withoutTailCalls() {
  const usesTailCalls = (source) => {
    const b = source instanceof ArrayBuffer ? new Uint8Array(source)
      : ArrayBuffer.isView(source) ? new Uint8Array(source.buffer, source.byteOffset, source.byteLength) : null;
    if (!b) return false;
    let at = 8;
    while (at < b.length) {
      const id = b[at++];
      let size = 0, shift = 0, byte;
      do { byte = b[at++]; size |= (byte & 0x7f) << shift; shift += 7; } while (byte & 0x80);
      if (id === 10) return b.subarray(at, at + size).includes(0x12);
      at += size;
    }
    return false;
  };
  const refuse = () => Promise.reject(new WebAssembly.CompileError('return_call: invalid opcode'));
  const { validate, compile, instantiate } = WebAssembly;
  WebAssembly.validate = (b) => !usesTailCalls(b) && validate(b);
  WebAssembly.compile = (b) => (usesTailCalls(b) ? refuse() : compile(b));
  WebAssembly.instantiate = (b, i) => (usesTailCalls(b) ? refuse() : instantiate(b, i));
  WebAssembly.instantiateStreaming = () => refuse();
}

defineTests({
  // scripts/web sends the brotli or gzip copy a browser accepts (with its Content-Encoding,
  // the type of the file it decodes to and Vary), the file itself to one that accepts
  // neither, and every copy decodes to the file.
  async server_sends_precompressed_copies({ base }) {
    const raw = fs.readFileSync(path.join(SITE, 'hallway.wasm'));
    const index = fs.readFileSync(path.join(SITE, 'index.html'));
    const cases = [
      ['hallway.wasm', 'gzip, deflate, br', 'br', 'application/wasm', raw],
      ['hallway.wasm', 'gzip', 'gzip', 'application/wasm', raw],
      ['hallway.wasm', 'br;q=0, gzip;q=0.5', 'gzip', 'application/wasm', raw],
      ['hallway.wasm', 'identity', null, 'application/wasm', raw],
      ['hallway.wasm', '*', 'br', 'application/wasm', raw],
      ['', 'br', 'br', 'text/html; charset=utf-8', index],  // the folder's address is its index.html
    ];
    for (const [name, accept, encoding, type, want] of cases) {
      const what = `/${name} with Accept-Encoding ${accept}`;
      const r = await rawGet(base + name, { 'Accept-Encoding': accept });
      check(r.status === 200, `${what}: HTTP ${r.status}`);
      check((r.headers['content-encoding'] || null) === encoding, `${what}: Content-Encoding ${r.headers['content-encoding']}, not ${encoding}`);
      check(r.headers['content-type'] === type, `${what}: type ${r.headers['content-type']}`);
      check(/accept-encoding/i.test(r.headers.vary || ''), `${what}: no Vary: Accept-Encoding`);
      const decoded = encoding === 'br' ? zlib.brotliDecompressSync(r.body) : encoding === 'gzip' ? zlib.gunzipSync(r.body) : r.body;
      check(decoded.equals(want), `${what}: the body does not decode to the file`);
      check(!encoding || r.body.length < want.length * 0.8, `${what}: ${r.body.length} bytes sent for ${want.length}`);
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
    try {
      const build = siteBuild(SITE);
      const page = await openPage(ctx, gameUrl(link.url, { trace: 1 }));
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
      try {
        const first = await openPage(ctx, gameUrl(link.url, { trace: 1 }));
        await waitForEvent(first, isLevel1, 'Level1 of build A', 120000);
        await workerIs(first, a.version, 60000);
        await first.close();

        deploy(next, live);
        const since = link.log.length;
        const page = await openPage(ctx, gameUrl(link.url, { trace: 1 }));
        await waitForEvent(page, isLevel1, 'Level1 on the visit after the deployment', 120000);
        // (chromium holds an update check back until a minute after the worker was registered)
        await workerIs(page, b.version, 150000);
        check(await evaluate(page, () => window.hallwayUpdateReady === true), 'the running game did not say an update is ready');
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
      } finally { await ctx.close(); await link.stop(); await server.stop(); }
    });
  },

  // A page that cannot start says why in the game's style, with what the player can do:
  // the package answering 404 (retry, which then plays), a browser without WebGL 2 and one
  // without WebAssembly tail calls (found before anything of the game is downloaded).
  async failure_pages({ browser, base }) {
    const background = JSON.parse(fs.readFileSync(path.join(SITE, 'manifest.webmanifest'), 'utf8')).background_color;
    const cases = [
      { problem: 'download', text: /could not be downloaded.*hallway\.data: HTTP 404.*check your connection/is, button: 'TRY AGAIN',
        route: '**/hallway.data' },
      { problem: 'webgl2', text: /no WebGL 2.*another browser/is, args: ['--disable-webgl2'] },
      { problem: 'tail-calls', text: /tail calls.*update your browser/is, init: withoutTailCalls },
    ];
    const keep = process.env.HALLWAY_SCREENSHOTS;
    for (const c of cases) {
      const own = c.args ? await chromium.launch({ executablePath: chromiumPath(), headless: true,
        args: ['--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--no-first-run', ...c.args] }) : null;
      const ctx = await phoneContext(own || browser);
      const requested = [];
      try {
        if (c.init) await ctx.addInitScript(c.init);
        const page = await ctx.newPage();
        pageLogs.push(watchPage(page));
        page.on('request', (r) => requested.push(new URL(r.url()).pathname));
        if (c.route) await page.route(c.route, (route) => route.fulfill({ status: 404, body: 'not found' }));
        await page.goto(gameUrl(base, { trace: 1 }), { waitUntil: 'load' });
        const problem = await waitInPage(page, () => window.hallwayProblem, null, `${c.problem}: a problem`, 30000);
        check(problem === c.problem, `${c.problem}: the page says ${problem}`);
        const shown = await evaluate(page, () => {
          const box = document.getElementById('problem');
          const r = box.getBoundingClientRect();
          const button = box.querySelector('button');
          return { text: box.innerText, visible: r.width > 100 && r.height > 100 && getComputedStyle(box).display !== 'none',
            button: button ? button.innerText : null,
            background: getComputedStyle(document.getElementById('splash')).backgroundColor };
        });
        check(shown.visible && c.text.test(shown.text), `${c.problem}: the page shows ${JSON.stringify(shown.text)}`);
        check((shown.button || null) === (c.button || null), `${c.problem}: button ${shown.button}`);
        const png = await page.screenshot({ path: keep ? path.join(keep, `web-problem-${c.problem}.png`) : undefined });
        const img = readPng(png);
        const rgb = [1, 3, 5].map((i) => parseInt(background.slice(i, i + 2), 16));
        check(colourShare(img, rgb, 3, { x0: 0, x1: 1, y0: 0, y1: 0.1 }) > 0.95,
          `${c.problem}: the page's top is not the manifest's background ${background}`);
        if (c.args || c.init) {
          const game = requested.filter((p) => /hallway\.(wasm|data|js)$|hallway-data\.js$/.test(p));
          check(game.length === 0, `${c.problem}: downloaded ${game.join(', ')} before saying so`);
        }
        if (c.button) {
          // the connection is back: the button starts the game
          await page.unroute(c.route);
          await page.getByRole('button', { name: c.button }).click();
          await waitForEvent(page, isLevel1, `${c.problem}: Level1 after ${c.button}`, 60000);
        }
      } finally { await ctx.close(); if (own) await own.close(); }
    }
  },

  // One bar over every download (the module's too), on a splash of the manifest's
  // background that stays until the game's first frame; no byte counts in its text.
  async one_progress_bar({ browser }) {
    const server = await startServer();
    const link = await startLink(server.url, { bytesPerSecond: 1_000_000 });
    const ctx = await phoneContext(browser);
    await ctx.addInitScript(() => {
      window.barSamples = [];
      const look = () => {
        const fill = document.getElementById('fill');
        const bar = document.getElementById('bar');
        const splash = document.getElementById('splash');
        const status = document.getElementById('status');
        if (fill && bar && window.hallwayProgress) {
          window.barSamples.push({
            loaded: window.hallwayProgress.loaded, total: window.hallwayProgress.total,
            width: (parseFloat(fill.style.width) || 0) / 100,  // what it is set to (it eases there)
            status: status ? status.textContent : '',
            splash: !!splash && getComputedStyle(splash).display !== 'none' && !splash.classList.contains('gone'),
            drawn: typeof window.hallwayFirstFrameMs === 'number',
          });
        }
        if (typeof window.hallwayFirstFrameMs !== 'number') requestAnimationFrame(look);
      };
      requestAnimationFrame(look);
    });
    try {
      const build = siteBuild(SITE);
      const background = JSON.parse(fs.readFileSync(path.join(SITE, 'manifest.webmanifest'), 'utf8')).background_color;
      const page = await ctx.newPage();
      pageLogs.push(watchPage(page));
      await page.goto(gameUrl(link.url, { trace: 1 }), { waitUntil: 'load' });
      // part of the way: the splash as a phone shows it
      await waitInPage(page, () => window.hallwayProgress && window.hallwayProgress.loaded > window.hallwayProgress.total * 0.3,
        null, 'a third of the download', 60000);
      const keep = process.env.HALLWAY_SCREENSHOTS;
      const img = readPng(await page.screenshot({ path: keep ? path.join(keep, 'web-splash.png') : undefined }));
      const rgb = [1, 3, 5].map((i) => parseInt(background.slice(i, i + 2), 16));
      check(colourShare(img, rgb, 3) > 0.7, `the splash is not mostly the manifest's background ${background}`);
      await waitForEvent(page, isLevel1, 'Level1', 120000);
      const samples = await evaluate(page, () => window.barSamples);
      const want = GAME_FILES.reduce((n, f) => n + build.files[f].size, 0);
      check(samples.length > 5, `only ${samples.length} looks at the bar`);
      check(samples.every((x) => x.total === want), `the bar's total is ${samples[0].total}, not the ${want} bytes of ${GAME_FILES.join(', ')}`);
      const before = samples.filter((x) => !x.drawn);
      check(before.every((x, i) => i === 0 || x.loaded >= before[i - 1].loaded), 'the bar went back');
      check(before.some((x) => x.loaded > 0.1 * want && x.loaded < 0.6 * want), 'the bar was never seen part of the way');
      check(before.every((x) => Math.abs(x.width - x.loaded / x.total) < 0.03), 'the bar does not show the bytes downloaded');
      check(before.every((x) => x.splash), 'the splash went before the first frame');
      check(before[before.length - 1].loaded === want, 'the bar was not full when the game started');
      const counts = samples.filter((x) => /\d+\s*\/\s*\d+|\(\d+/.test(x.status));
      check(counts.length === 0, `the splash shows byte counts: ${counts[0] && counts[0].status}`);
    } finally { await ctx.close(); await link.stop(); await server.stop(); }
  },
});
