// What the browser tests and the browser figures share: Debian's chromium driven by
// playwright-core, the game's own server (scripts/web --no-build), a phone-sized touch
// context, the page's harness globals, a small PNG reader for screenshot statistics, and
// the test table that tests/web/run.mjs runs (defineTests, from any module it imports).
import { chromium } from 'playwright-core';
import { execFileSync, spawn } from 'node:child_process';
import { inflateSync } from 'node:zlib';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// ---- the browser tests' table: name -> async ({ browser, base, nativeExe }) => {}
export const tests = {};
export function defineTests(table) {
  for (const [name, fn] of Object.entries(table)) {
    if (tests[name]) throw new Error(`two browser tests are named ${name}`);
    tests[name] = fn;
  }
}

// A failed expectation (printed without its stack).
export class Failure extends Error {}
export function check(cond, message) { if (!cond) throw new Failure(message); }

// The console of every page the current test opened (openGame), printed when it fails.
export const pageLogs = [];

export const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
export const SITE = path.join(ROOT, 'build', 'web', 'site');

export function chromiumPath() {
  if (process.env.HALLWAY_CHROMIUM) return process.env.HALLWAY_CHROMIUM;
  try {
    return execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
  } catch {
    throw new Error('chromium is not on PATH (scripts/deps installs Debian\'s chromium)');
  }
}

const LAUNCH = {
  headless: true,
  args: [
    '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--no-first-run',
  ],
};

export async function launchBrowser() {
  return chromium.launch({ executablePath: chromiumPath(), ...LAUNCH });
}

// A phone held upright: 390x844 CSS pixels at three device pixels each, touch only.
export const PHONE = { width: 390, height: 844, scale: 3 };

function phoneOptions() {
  return {
    viewport: { width: PHONE.width, height: PHONE.height },
    deviceScaleFactor: PHONE.scale,
    hasTouch: true,
    isMobile: true,
    userAgent: 'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) ' +
      'Chrome/120.0 Mobile Safari/537.36',
  };
}

export async function phoneContext(browser, extra = {}) {
  return browser.newContext({ ...phoneOptions(), ...extra });
}

// A phone context with a profile on disk, as a person's browser has: the browser does not
// offer to install a web app from an off-the-record (incognito) context, which is what
// browser.newContext() makes. Closing it removes the profile.
export async function persistentPhoneContext() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'hallway-profile-'));
  const ctx = await chromium.launchPersistentContext(dir, {
    executablePath: chromiumPath(), ...LAUNCH, ...phoneOptions(),
  });
  const close = ctx.close.bind(ctx);
  ctx.close = async () => { await close(); fs.rmSync(dir, { recursive: true, force: true }); };
  return ctx;
}

// The game's server on a free port (serving `site`); resolves with { url, stop() }.
export function startServer(site = SITE) {
  return new Promise((resolve, reject) => {
    const child = spawn('python3', [path.join(ROOT, 'scripts', 'web'), '--no-build', '--port', '0', '--quiet', '--site', site],
      { cwd: ROOT, stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    const timer = setTimeout(() => { child.kill(); reject(new Error('the server did not start: ' + err)); }, 15000);
    child.stderr.on('data', (d) => { err += d; });
    child.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/Serving Hallway on (http:\/\/\S+)/);
      if (m) {
        clearTimeout(timer);
        resolve({
          url: m[1],
          stop: () => new Promise((done) => {
            if (child.exitCode !== null || child.signalCode !== null) return done();
            child.once('exit', () => done());
            child.kill('SIGTERM');
          }),
        });
      }
    });
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`the server exited with ${code}: ${err.trim()}`));
    });
  });
}

// The page's address with the harness parameters; `set` is a list of KEY=VALUE.
export function gameUrl(base, params = {}) {
  const q = new URLSearchParams();
  for (const [k, v] of Object.entries(params)) {
    if (Array.isArray(v)) for (const item of v) q.append(k, item);
    else if (v !== undefined && v !== null) q.append(k, String(v));
  }
  const s = q.toString();
  return base + (s ? 'index.html?' + s : '');
}

// Collects the page's console and errors so that a failure can show them.
export function watchPage(page) {
  const log = [];
  page.testLog = log;
  page.on('console', (m) => log.push(`console.${m.type()}: ${m.text()}`));
  page.on('pageerror', (e) => log.push(`pageerror: ${e.message}`));
  page.on('crash', () => log.push('page crashed'));
  return log;
}

// A page of the game in ctx (ctx.base is the server's address) with the given parameters.
export async function openGame(ctx, params) {
  const page = await ctx.newPage();
  const log = watchPage(page);
  pageLogs.push(log);
  await page.goto(gameUrl(ctx.base, params), { waitUntil: 'load' });
  return page;
}

// page.evaluate that gives up when the page's main thread does not answer (a game stuck in
// a loop would otherwise hold the test until the suite's timeout).
export async function evaluate(page, fn, arg, timeoutMs = 10000) {
  let timer;
  const late = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`the page did not answer within ${timeoutMs / 1000} s`)), timeoutMs);
  });
  try {
    return await Promise.race([page.evaluate(fn, arg), late]);
  } finally { clearTimeout(timer); }
}

export async function trace(page) {
  return evaluate(page, () => (window.hallwayTrace || []).slice());
}

export function parseTrace(lines) {
  return lines.map((line) => {
    try { return JSON.parse(line); } catch { return { ev: '?', text: line }; }
  });
}

// A page whose game has thrown or crashed will not get any further: stop waiting.
function throwIfDead(page) {
  const dead = (page.testLog || []).find((l) => l.startsWith('pageerror') || l === 'page crashed');
  if (dead) throw new Error(`the page failed: ${dead}`);
}

// Waits until the trace has an event for which `match(event)` is true; returns it.
export async function waitForEvent(page, match, what, timeoutMs = 60000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const found = parseTrace(await trace(page)).find(match);
    if (found) return found;
    throwIfDead(page);
    if (Date.now() > deadline) {
      const tail = (await trace(page)).slice(-15).join('\n  ');
      throw new Error(`no ${what} in the trace after ${timeoutMs / 1000} s; its last lines:\n  ${tail}`);
    }
    await sleep(100);
  }
}

export async function waitForEnd(page, timeoutMs = 180000) {
  const deadline = Date.now() + timeoutMs;
  while (!(await evaluate(page, () => window.hallwayEnded === true))) {
    throwIfDead(page);
    if (Date.now() > deadline) throw new Error(`the run did not end within ${timeoutMs / 1000} s`);
    await sleep(200);
  }
}

// The page point of a target written as in a --script step, or null.
export async function screenPoint(page, target) {
  return evaluate(page, (t) => (typeof window.hallwayScreenPoint === 'function'
    ? window.hallwayScreenPoint(t) : undefined), target);
}

// Waits until a tap would reach the target (or the first of a list of targets that one would).
export async function waitForPoint(page, target, timeoutMs = 30000) {
  const deadline = Date.now() + timeoutMs;
  const targets = Array.isArray(target) ? target : [target];
  for (;;) {
    for (const t of targets) {
      const p = await screenPoint(page, t);
      if (p === undefined) throw new Error('the page has no window.hallwayScreenPoint');
      if (p && Number.isFinite(p.x) && Number.isFinite(p.y)) return p;
    }
    throwIfDead(page);
    if (Date.now() > deadline) throw new Error(`no screen point for ${JSON.stringify(target)}`);
    await sleep(100);
  }
}

// Taps a --script target where the page says a tap reaches it now (hallwayScreenPoint),
// and returns the trace's tap line for that touch. The target can move away between the
// answer and the touch (a hand lowered, a panel coming in): when the tap line shows the
// touch landed elsewhere (landed(tapLine) is false), it tries again, up to `tries` times.
// zeroLength: the touch starts and ends with nothing between (a tap shorter than a frame).
export async function tapTarget(page, target, { landed = () => true, tries = 5, timeoutMs = 30000, zeroLength = false } = {}) {
  let last;
  for (let i = 0; i < tries; i++) {
    const p = await waitForPoint(page, target, timeoutMs);
    const before = parseTrace(await trace(page)).filter((e) => e.ev === 'tap').length;
    if (zeroLength) await zeroLengthTap(page, p);
    else await page.touchscreen.tap(p.x, p.y);
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const taps = parseTrace(await trace(page)).filter((e) => e.ev === 'tap');
      if (taps.length > before) { last = taps[before]; break; }
      throwIfDead(page);
      if (Date.now() > deadline) throw new Error(`the touch at ${JSON.stringify(p)} for ${JSON.stringify(target)} left no tap in the trace`);
      await sleep(50);
    }
    if (landed(last)) return last;
  }
  throw new Error(`${tries} touches on ${JSON.stringify(target)} landed elsewhere; the last: ${JSON.stringify(last)}`);
}

// A finger down and up at one point, sent together with no wait between them, so that
// they fall in one game frame (the touch shorter than any frame).
export async function zeroLengthTap(page, p) {
  const cdp = await page.context().newCDPSession(page);
  try {
    const point = [{ x: p.x, y: p.y, id: 1, radiusX: 4, radiusY: 4, force: 1 }];
    await Promise.all([
      cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: point }),
      cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] }),
    ]);
  } finally { await cdp.detach(); }
}

// A touch drag through the DevTools protocol (playwright's touchscreen only taps).
export async function touchDrag(page, from, to, steps = 8) {
  const cdp = await page.context().newCDPSession(page);
  const at = (x, y) => [{ x, y, id: 1, radiusX: 4, radiusY: 4, force: 1 }];
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: at(from.x, from.y) });
  for (let i = 1; i <= steps; i++) {
    const x = from.x + (to.x - from.x) * i / steps;
    const y = from.y + (to.y - from.y) * i / steps;
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: at(x, y) });
    await sleep(16);
  }
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
  await cdp.detach();
}

// The pixels of a PNG (8-bit RGB or RGBA, not interlaced, as the browser writes them).
export function readPng(buffer) {
  if (buffer.readUInt32BE(0) !== 0x89504e47) throw new Error('not a PNG');
  let pos = 8;
  let width = 0, height = 0, type = 0;
  const data = [];
  while (pos < buffer.length) {
    const len = buffer.readUInt32BE(pos);
    const kind = buffer.toString('ascii', pos + 4, pos + 8);
    const body = buffer.subarray(pos + 8, pos + 8 + len);
    if (kind === 'IHDR') {
      width = body.readUInt32BE(0); height = body.readUInt32BE(4);
      const depth = body[8]; type = body[9];
      if (depth !== 8 || (type !== 2 && type !== 6) || body[12] !== 0) {
        throw new Error(`PNG form not read here (depth ${depth}, type ${type})`);
      }
    } else if (kind === 'IDAT') {
      data.push(body);
    }
    pos += 12 + len;
  }
  const channels = type === 6 ? 4 : 3;
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const out = Buffer.alloc(width * height * 3);
  let prev = Buffer.alloc(stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = Buffer.from(raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1)));
    for (let i = 0; i < stride; i++) {
      const a = i >= channels ? line[i - channels] : 0;
      const b = prev[i];
      const c = i >= channels ? prev[i - channels] : 0;
      let add = 0;
      if (filter === 1) add = a;
      else if (filter === 2) add = b;
      else if (filter === 3) add = (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        add = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      line[i] = (line[i] + add) & 255;
    }
    for (let x = 0; x < width; x++) {
      out[(y * width + x) * 3] = line[x * channels];
      out[(y * width + x) * 3 + 1] = line[x * channels + 1];
      out[(y * width + x) * 3 + 2] = line[x * channels + 2];
    }
    prev = line;
  }
  return { width, height, rgb: out };
}

// Luminance mean and spread, the share of near-black pixels and the number of distinct
// colours (4 bits a channel) in a rectangle given in fractions of the image.
export function pixelStats(img, { x0 = 0, y0 = 0, x1 = 1, y1 = 1 } = {}) {
  const xa = Math.floor(x0 * img.width), xb = Math.floor(x1 * img.width);
  const ya = Math.floor(y0 * img.height), yb = Math.floor(y1 * img.height);
  let n = 0, sum = 0, sum2 = 0, dark = 0;
  const colours = new Set();
  for (let y = ya; y < yb; y++) {
    for (let x = xa; x < xb; x++) {
      const i = (y * img.width + x) * 3;
      const r = img.rgb[i], g = img.rgb[i + 1], b = img.rgb[i + 2];
      const l = 0.2126 * r + 0.7152 * g + 0.0722 * b;
      n++; sum += l; sum2 += l * l;
      if (l < 16) dark++;
      colours.add((r >> 4) << 8 | (g >> 4) << 4 | (b >> 4));
    }
  }
  const mean = sum / n;
  return { mean, stddev: Math.sqrt(Math.max(0, sum2 / n - mean * mean)), darkShare: dark / n, colours: colours.size };
}

// Counts the pixels of a rectangle within `tolerance` (per channel) of an sRGB colour.
export function colourShare(img, rgb, tolerance, { x0 = 0, y0 = 0, x1 = 1, y1 = 1 } = {}) {
  const xa = Math.floor(x0 * img.width), xb = Math.floor(x1 * img.width);
  const ya = Math.floor(y0 * img.height), yb = Math.floor(y1 * img.height);
  let n = 0, hit = 0;
  for (let y = ya; y < yb; y++) {
    for (let x = xa; x < xb; x++) {
      const i = (y * img.width + x) * 3;
      n++;
      if (Math.abs(img.rgb[i] - rgb[0]) <= tolerance && Math.abs(img.rgb[i + 1] - rgb[1]) <= tolerance &&
          Math.abs(img.rgb[i + 2] - rgb[2]) <= tolerance) hit++;
    }
  }
  return hit / n;
}
