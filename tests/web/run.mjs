// The web build's tests in Debian's chromium (headless, SwiftShader WebGL 2), against the
// game's own server (scripts/web --no-build) on a free loopback port.
//
//   node tests/web/run.mjs [--only NAME,NAME] [--native PATH/TO/hallway]
//
// Needs build/web/site (scripts/web --build-only) and, for the parity test, a native
// build (build/test/hallway by default). Prints one line per test and the page's console
// for a failed one; exits 1 when any test fails.
import http from 'node:http';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync, spawnSync } from 'node:child_process';
import {
  ROOT, SITE, PHONE, launchBrowser, phoneContext, persistentPhoneContext, startServer, gameUrl, watchPage, trace, parseTrace,
  waitForEvent, waitForEnd, screenPoint, sleep, evaluate, waitForPoint, touchDrag, readPng, pixelStats,
} from './lib.mjs';
import { tests as deployTests } from './deploy.mjs';

const args = process.argv.slice(2);
const option = (name) => { const i = args.indexOf(name); return i >= 0 ? args[i + 1] : undefined; };
const only = option('--only')?.split(',');
const nativeExe = option('--native') || process.env.HALLWAY_NATIVE || path.join(ROOT, 'build', 'test', 'hallway');

class Failure extends Error {}
let pageLogs = [];  // the console of every page the current test opened
function check(cond, message) { if (!cond) throw new Failure(message); }

const PLAY = { ref: 'UIManager.buttonPlay' };
const HAND = { component: 'StudentHand', index: 0 };
const isLevelStart = (n) => (e) => e.ev === 'analytics' && e.name === `level_0${n}_Start`;

async function openGame(ctx, params) {
  const page = await ctx.newPage();
  const log = watchPage(page);
  page.testLog = log;
  pageLogs.push(log);
  await page.goto(gameUrl(ctx.base, params), { waitUntil: 'load' });
  return page;
}

// Game time as the page reports it, or the time of its latest trace line.
async function gameTime(page) {
  const t = await evaluate(page, () => (typeof window.hallwayGameTime === 'function' ? window.hallwayGameTime() : null));
  if (typeof t === 'number') return t;
  const events = parseTrace(await trace(page));
  return events.length ? events[events.length - 1].t : 0;
}

const tests = {
  // A finger on Play starts the walk; a finger on a raised hand gives a high five.
  async touch_play_and_high_five({ browser, base }) {
    const ctx = await phoneContext(browser); ctx.base = base;
    const page = await openGame(ctx, { test: 1, trace: 1, seed: 1 });
    try {
      const play = await waitForPoint(page, PLAY);
      check(play.x > 0 && play.x < PHONE.width && play.y > 0 && play.y < PHONE.height,
        `Play is off the screen at ${JSON.stringify(play)}`);
      await page.touchscreen.tap(play.x, play.y);
      await waitForEvent(page, (e) => e.ev === 'click' && e.object === 'PlayButton', 'click on PlayButton', 15000);
      await waitForEvent(page, isLevelStart(1), 'level_01_Start', 5000);
      // the download carries every sound, the music loop included, and the loop plays
      const audio = await evaluate(page, () => window.hallwaySound());
      check(audio && audio.sounds >= 16 && audio.music === true, `the page's audio: ${JSON.stringify(audio)}`);

      const hand = await waitForPoint(page, HAND, 15000);
      const before = parseTrace(await trace(page)).length;
      await page.touchscreen.tap(hand.x, hand.y);
      const after = () => trace(page).then((l) => parseTrace(l).slice(before));
      await waitForEvent(page, (e) => e.ev === 'popularity' && e.points > 0, 'popularity after the high five', 10000);
      const events = await after();
      const tap = events.find((e) => e.ev === 'tap');
      check(tap && tap.hit === 'Hand', `the touch did not land on a hand: ${JSON.stringify(tap)}`);
      check(events.some((e) => e.ev === 'clip' && /^hand_reach_/.test(e.clip)),
        'no reach for the hand after the touch');
      check(!events.some((e) => e.ev === 'clip' && /slap/.test(e.clip)), 'the touch slapped instead of a high five');
    } finally { await ctx.close(); }
  },

  // The same seed and autoplay give the native headless run's events at the same times.
  async autoplay_parity_with_native({ browser, base }) {
    check(fs.existsSync(nativeExe), `no native build at ${nativeExe} (pass --native)`);
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'hallway-parity-'));
    try {
      const nativeTrace = path.join(dir, 'native.jsonl');
      const data = path.join(dir, 'data');
      const run = spawnSync(nativeExe, ['--headless', '--autoplay', '--until', 'panel:complete', '--seed', '1',
        '--data-dir', data, '--trace', nativeTrace], { encoding: 'utf8', timeout: 120000 });
      check(run.status === 0, `the native run failed (${run.status}): ${run.stderr}`);
      // The native headless screen is 540x960 pixels; taps are traced in screen pixels.
      const ctx = await phoneContext(browser, { viewport: { width: 540, height: 960 }, deviceScaleFactor: 1 });
      ctx.base = base;
      const page = await openGame(ctx, { test: 1, trace: 1, autoplay: 1, until: 'panel:complete', seed: 1, fast: 1 });
      try {
        await waitForEnd(page);
        const lines = await trace(page);
        const webTrace = path.join(dir, 'web.jsonl');
        // the audio device's own line names the platform's output (Web Audio, or none headless)
        const platformLine = (l) => { try { const e = JSON.parse(l); return e.ev === 'log' && /^audio: /.test(e.text); } catch { return false; } };
        fs.writeFileSync(webTrace, lines.filter((l) => !platformLine(l)).join('\n') + '\n');
        check(parseTrace(lines).some((e) => e.ev === 'panel' && e.name === 'complete'), 'the web run did not win Level1');
        const diff = spawnSync('python3', [path.join(ROOT, 'scripts', 'trace-diff'), nativeTrace, webTrace],
          { encoding: 'utf8' });
        check(diff.status === 0, 'the web trace differs from the native one; first differing lines:\n' +
          diff.stdout.replaceAll(dir + '/', ''));
      } finally { await ctx.close(); }
    } finally { fs.rmSync(dir, { recursive: true, force: true }); }
  },

  // Next stores the level; a fresh load of the page (no test parameters) starts there.
  async stored_level_survives_reload({ browser, base }) {
    const ctx = await phoneContext(browser); ctx.base = base;
    const page = await openGame(ctx, { test: 1, trace: 1, autoplay: 1, until: 'scene:Level2', seed: 1, fast: 1 });
    try {
      await waitForEnd(page);
      const events = parseTrace(await trace(page));
      check(events.some((e) => e.ev === 'click' && e.object === 'NextButton'), 'Next was not pressed');
      check(events.some((e) => e.ev === 'setting' && e.key === 'currLevel' && e.value === 2),
        'currLevel=2 was not stored');
      await page.goto(gameUrl(base, { trace: 1 }), { waitUntil: 'load' });
      const scene = await waitForEvent(page, (e) => e.ev === 'scene' && /^Level/.test(e.name), 'a level scene', 30000);
      check(scene.name === 'Level2', `after the reload the game loaded ${scene.name}, not Level2`);
    } finally { await ctx.close(); }
  },

  // After one visit the game loads with its server stopped; the browser finds it installable.
  async offline_and_installable() {
    const server = await startServer();
    const ctx = await persistentPhoneContext(); ctx.base = server.url;
    const t0 = Date.now();
    const step = (m) => process.env.HALLWAY_WEB_TEST_DEBUG && console.log('   ', ((Date.now() - t0) / 1000).toFixed(1), m);
    try {
      step('first visit');
      const page = await openGame(ctx, { trace: 1 });
      await page.waitForFunction(() => navigator.serviceWorker && navigator.serviceWorker.controller !== null,
        null, { timeout: 30000, polling: 200 });
      await waitForEvent(page, (e) => e.ev === 'scene' && e.name === 'Level1', 'Level1 on the first visit', 30000);

      const cdp = await ctx.newCDPSession(page);
      const { installabilityErrors } = await cdp.send('Page.getInstallabilityErrors');
      check(installabilityErrors.length === 0,
        'installability errors: ' + installabilityErrors.map((e) => e.errorId).join(', '));
      const manifest = await cdp.send('Page.getAppManifest');
      check(manifest.errors.length === 0, 'manifest errors: ' + JSON.stringify(manifest.errors));
      await cdp.detach();

      step('stopping the server');
      await server.stop();
      step('server stopped');
      const down = await fetch(server.url).then(() => 'answered', (e) => e.cause?.code || 'failed');
      check(down !== 'answered', 'the server still answers after being stopped');
      step('reloading');
      await page.reload({ waitUntil: 'load' });
      step('reloaded');
      await waitForEvent(page, (e) => e.ev === 'scene' && e.name === 'Level1', 'Level1 with the server stopped', 30000);
      const errors = page.testLog.filter((l) => l.startsWith('pageerror'));
      check(errors.length === 0, 'page errors offline: ' + errors.join('; '));
      step('done');
    } finally { await ctx.close(); step('closed'); await server.stop(); step('server'); }
  },

  // Touch gestures move the game, never the page.
  async no_scroll_or_zoom({ browser, base }) {
    const ctx = await phoneContext(browser); ctx.base = base;
    const page = await openGame(ctx, { test: 1, trace: 1, seed: 1 });
    try {
      await waitForEvent(page, (e) => e.ev === 'scene' && e.name === 'Level1', 'Level1', 30000);
      await waitForPoint(page, PLAY);
      const view = () => evaluate(page, () => ({
        scrollX: window.scrollX, scrollY: window.scrollY, scale: window.visualViewport.scale,
        offsetTop: window.visualViewport.offsetTop, width: window.visualViewport.width }));
      const start = await view();
      check(start.scale === 1 && start.scrollY === 0, `the page starts moved: ${JSON.stringify(start)}`);
      const mid = { x: PHONE.width / 2, y: PHONE.height * 0.7 };
      const tapsBefore = parseTrace(await trace(page)).filter((e) => e.ev === 'tap').length;
      await page.touchscreen.tap(mid.x, mid.y);
      await sleep(80);
      await page.touchscreen.tap(mid.x, mid.y);
      await sleep(500);
      check(JSON.stringify(await view()) === JSON.stringify(start), `a double tap moved the page: ${JSON.stringify(await view())}`);
      const taps = parseTrace(await trace(page)).filter((e) => e.ev === 'tap').length - tapsBefore;
      check(taps === 2, `the game saw ${taps} taps of the double tap, not 2`);
      await touchDrag(page, { x: mid.x, y: PHONE.height * 0.8 }, { x: mid.x, y: PHONE.height * 0.2 });
      await touchDrag(page, { x: PHONE.width * 0.2, y: mid.y }, { x: PHONE.width * 0.9, y: mid.y });
      await sleep(500);
      check(JSON.stringify(await view()) === JSON.stringify(start), `a drag moved the page: ${JSON.stringify(await view())}`);
      const cdp = await ctx.newCDPSession(page);
      await cdp.send('Input.synthesizePinchGesture',
        { x: mid.x, y: PHONE.height / 2, scaleFactor: 2.5, relativeSpeed: 600, gestureSourceType: 'touch' });
      await cdp.detach();
      await sleep(300);
      check(JSON.stringify(await view()) === JSON.stringify(start), `a pinch zoomed the page: ${JSON.stringify(await view())}`);
    } finally { await ctx.close(); }
  },

  // Hiding the page stops game time: a run of 4 s of game time is not over after 5 s
  // hidden, and ends once the page is visible again.
  async pause_when_hidden({ browser, base }) {
    const ctx = await phoneContext(browser); ctx.base = base;
    const page = await openGame(ctx, { test: 1, trace: 1, seconds: 4 });
    const setVisible = (visible) => evaluate(page, (v) => {
      Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (v ? 'visible' : 'hidden') });
      Object.defineProperty(document, 'hidden', { configurable: true, get: () => !v });
      document.dispatchEvent(new Event('visibilitychange'));
    }, visible);
    try {
      await waitForEvent(page, (e) => e.ev === 'scene' && e.name === 'Level1', 'Level1', 30000);
      const shownFor = await gameTime(page);
      await setVisible(false);
      const h0 = await gameTime(page);
      await sleep(5000);
      const h1 = await gameTime(page);
      const ended = await evaluate(page, () => window.hallwayEnded === true);
      check(!ended, `the 4 s run ended while the page was hidden (game time ${shownFor} when hidden)`);
      check(h1 - h0 < 0.5, `game time ran while hidden (${h0} -> ${h1})`);
      await setVisible(true);
      await waitForEnd(page, 15000);
      const end = parseTrace(await trace(page)).find((e) => e.ev === 'end');
      check(end && end.t >= 4 && end.t < 4.1, `the run ended at ${JSON.stringify(end)}, not at 4 s of game time`);
    } finally { await ctx.close(); }
  },

  // A played level's events reach a service on loopback, sent by the page with fetch.
  async analytics_reach_a_loopback_service({ browser, base }) {
    const received = [];
    const service = http.createServer((req, res) => {
      const origin = req.headers.origin || '*';
      const cors = {
        'Access-Control-Allow-Origin': origin, 'Vary': 'Origin',
        'Access-Control-Allow-Methods': 'POST, GET, OPTIONS',
        'Access-Control-Allow-Headers': 'Content-Type', 'Access-Control-Max-Age': '600',
      };
      if (req.method === 'OPTIONS') { res.writeHead(204, cors); res.end(); return; }
      let body = '';
      req.on('data', (d) => { body += d; });
      req.on('end', () => {
        received.push({ method: req.method, url: req.url, type: req.headers['content-type'], origin, body });
        res.writeHead(200, { ...cors, 'Content-Type': 'application/json' });
        res.end('{"status":"OK"}');
      });
    });
    await new Promise((r) => service.listen(0, '127.0.0.1', r));
    const serviceUrl = `http://127.0.0.1:${service.address().port}`;
    const ctx = await phoneContext(browser); ctx.base = base;
    const config = {
      consent: true,
      facebook: { url: '', app_id: '' }, firebase: { url: '', app_id: '' },
      adjust: { url: serviceUrl, app_token: 'testtoken' },
    };
    await ctx.addInitScript((c) => { window.hallwayAnalyticsConfig = c; }, config);
    const page = await openGame(ctx, { test: 1, trace: 1, autoplay: 1, seed: 1, fast: 1 });
    try {
      // Adjust gets a session at launch (POST /session) and then the events (POST /event).
      const events = () => received.filter((r) => r.url === '/event');
      const tokens = () => events().map((r) => new URLSearchParams(r.body).get('event_token'));
      const deadline = Date.now() + 120000;
      while (!tokens().includes('h4l1cm') && Date.now() < deadline) await sleep(200);
      check(tokens().includes('h4l1cm'),
        `the service got ${JSON.stringify(tokens())}, not Level1's start and complete (h4l1st, h4l1cm)`);
      check(tokens().indexOf('h4l1st') >= 0 && tokens().indexOf('h4l1st') < tokens().indexOf('h4l1cm'),
        `events out of order: ${JSON.stringify(tokens())}`);
      for (const r of received) {
        const f = new URLSearchParams(r.body);
        check(r.method === 'POST' && (r.url === '/event' || r.url === '/session'), `unexpected request ${r.method} ${r.url}`);
        check(r.type && r.type.startsWith('application/x-www-form-urlencoded'), `content type ${r.type}`);
        check(f.get('app_token') === 'testtoken', `app_token ${f.get('app_token')}`);
        check(/^[0-9a-f-]{36}$/.test(f.get('external_device_id') || ''), `external_device_id ${f.get('external_device_id')}`);
        check(/^\d+$/.test(f.get('created_at_unix') || ''), `created_at_unix ${f.get('created_at_unix')}`);
        check(r.origin === new URL(base).origin, `sent from ${r.origin}, not the page`);
      }
      const devices = new Set(received.map((r) => new URLSearchParams(r.body).get('external_device_id')));
      check(devices.size === 1, `requests from ${devices.size} device ids`);
      // The page read the answers (a service without CORS headers would be retried, never sent).
      const deadline2 = Date.now() + 10000;
      let delivered = [];
      while (Date.now() < deadline2) {
        delivered = parseTrace(await trace(page)).filter((e) => e.ev === 'delivery' && e.service === 'adjust');
        if (delivered.filter((e) => e.result === 'sent').length >= received.length) break;
        await sleep(200);
      }
      check(delivered.filter((e) => e.result === 'sent').length >= received.length,
        `the page saw ${JSON.stringify(delivered.map((e) => e.result))} for ${received.length} requests`);
    } finally { await ctx.close(); service.close(); }
  },

  // The running game, as a phone shows it, with the corridor and the HUD.
  async screenshot_shows_corridor_and_hud({ browser, base }) {
    const ctx = await phoneContext(browser); ctx.base = base;
    const page = await openGame(ctx, { test: 1, trace: 1, autoplay: 1, seed: 1 });
    try {
      await waitForEvent(page, (e) => e.ev === 'popularity' && e.points >= 20, 'two high fives', 30000);
      // HALLWAY_SCREENSHOTS=DIR keeps the picture (scripts/screenshots takes docs/screenshots'
      // copy this way); a plain test run leaves the repository alone
      const keep = process.env.HALLWAY_SCREENSHOTS;
      const file = keep ? path.join(keep, 'web-level1-phone.png') : undefined;
      const png = await page.screenshot({ path: file, scale: 'css' });
      const img = readPng(png);
      check(img.width === PHONE.width && img.height === PHONE.height, `screenshot is ${img.width}x${img.height}`);
      const all = pixelStats(img);
      check(all.darkShare < 0.2, `${(all.darkShare * 100).toFixed(0)} % of the screenshot is black`);
      check(all.stddev > 25 && all.colours > 200, `the screenshot is nearly flat: ${JSON.stringify(all)}`);
      // The HUD: the popularity bar and level label across the top.
      const hud = pixelStats(img, { y0: 0.02, y1: 0.14, x0: 0.1, x1: 0.9 });
      check(hud.stddev > 20 && hud.colours > 20, `no HUD at the top: ${JSON.stringify(hud)}`);
      // The corridor: walls, floor and classmates in the middle of the screen.
      const corridor = pixelStats(img, { y0: 0.3, y1: 0.6 });
      check(corridor.stddev > 20 && corridor.colours > 100, `no corridor in the middle: ${JSON.stringify(corridor)}`);
      console.log(`    screenshot${file ? ' ' + path.relative(ROOT, file) : ''}: luminance ${all.mean.toFixed(0)}±${all.stddev.toFixed(0)}, ` +
        `${all.colours} colours, HUD band ${hud.colours} colours`);
    } finally { await ctx.close(); }
  },
  ...deployTests,
};

async function main() {
  if (!fs.existsSync(path.join(SITE, 'index.html'))) {
    console.error('web tests: no build in build/web/site (run scripts/web --build-only)');
    process.exit(1);
  }
  const names = Object.keys(tests).filter((n) => !only || only.includes(n));
  if (only && names.length !== only.length) {
    console.error(`web tests: unknown test in --only; the tests are: ${Object.keys(tests).join(', ')}`);
    process.exit(2);
  }
  // A test awaiting something that can never happen would let node run out of work and
  // exit quietly with 0; that is a failure.
  let finished = false;
  process.on('exit', () => {
    if (!finished) { console.log('web tests: stopped before the end (a test waited on nothing)'); process.exitCode = 1; }
  });
  const browser = await launchBrowser();
  const server = await startServer();
  let failed = 0;
  const started = Date.now();
  for (const name of names) {
    const t0 = Date.now();
    pageLogs = [];
    try {
      await tests[name]({ browser, base: server.url });
      console.log(`ok   ${name} (${((Date.now() - t0) / 1000).toFixed(1)} s)`);
    } catch (e) {
      failed++;
      console.log(`FAIL ${name} (${((Date.now() - t0) / 1000).toFixed(1)} s): ${e instanceof Failure ? e.message : e.stack}`);
      for (const log of pageLogs) {
        const lines = log.filter((l) => !l.startsWith('console.log: {"t"'));
        if (lines.length) console.log('    page console:\n      ' + lines.slice(-25).join('\n      '));
      }
    }
  }
  await server.stop();
  await browser.close();
  finished = true;
  console.log(`web tests: ${names.length - failed} of ${names.length} passed in ${((Date.now() - started) / 1000).toFixed(0)} s`);
  process.exit(failed ? 1 : 0);
}

main().catch((e) => { console.error(e); process.exit(1); });
