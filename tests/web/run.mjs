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
  ROOT, SITE, PHONE, launchBrowser, phoneContext, persistentPhoneContext, startServer, gameUrl, trace, parseTrace,
  waitForEvent, waitForEnd, sleep, evaluate, waitForPoint, touchDrag, readPng, pixelStats, tapTarget, screenPoint,
  tests, defineTests, Failure, check, pageLogs, openGame, watchPage,
} from './lib.mjs';
// More tests: a module beside this one that calls defineTests, imported here with one line
// (import './NAME.mjs';).
import './deploy.mjs';

const args = process.argv.slice(2);
const option = (name) => { const i = args.indexOf(name); return i >= 0 ? args[i + 1] : undefined; };
const only = option('--only')?.split(',');
const nativeExe = option('--native') || process.env.HALLWAY_NATIVE || path.join(ROOT, 'build', 'test', 'hallway');

const PLAY = { ref: 'UIManager.buttonPlay' };
const HAND = { component: 'StudentHand', index: 0 };
const ANY_HAND = [0, 1, 2, 3, 4, 5, 6, 7].map((index) => ({ component: 'StudentHand', index }));
const isLevelStart = (n) => (e) => e.ev === 'analytics' && e.name === `level_0${n}_Start`;

// Game time as the page reports it, or the time of its latest trace line.
async function gameTime(page) {
  const t = await evaluate(page, () => (typeof window.hallwayGameTime === 'function' ? window.hallwayGameTime() : null));
  if (typeof t === 'number') return t;
  const events = parseTrace(await trace(page));
  return events.length ? events[events.length - 1].t : 0;
}

defineTests({
  // A finger on Play starts the walk; a finger on a raised hand gives a high five.
  async touch_play_and_high_five({ browser, base }) {
    const ctx = await phoneContext(browser); ctx.base = base;
    const page = await openGame(ctx, { test: 1, trace: 1, seed: 1 });
    try {
      const play = await waitForPoint(page, PLAY);
      check(play.x > 0 && play.x < PHONE.width && play.y > 0 && play.y < PHONE.height,
        `Play is off the screen at ${JSON.stringify(play)}`);
      const onPlay = await tapTarget(page, PLAY);
      check(onPlay.hit === 'PlayButton' || /Play/.test(onPlay.hit || ''), `the touch on Play landed on ${onPlay.hit}`);
      await waitForEvent(page, (e) => e.ev === 'click' && e.object === 'PlayButton', 'click on PlayButton', 15000);
      await waitForEvent(page, isLevelStart(1), 'level_01_Start', 30000);
      // the download carries every sound, the music loop included, and the loop plays
      const audio = await evaluate(page, () => window.hallwaySound());
      check(audio && audio.sounds >= 16 && audio.music === true, `the page's audio: ${JSON.stringify(audio)}`);

      // a hand lowered between the page's answer and the touch is tried again
      const tap = await tapTarget(page, ANY_HAND, { landed: (t) => t.hit === 'Hand' });
      const after = async () => parseTrace(await trace(page)).filter((e) => e.t >= tap.t);
      await waitForEvent(page, (e) => e.ev === 'popularity' && e.points > 0 && e.t >= tap.t, 'popularity after the high five', 15000);
      const events = await after();
      check(events.some((e) => e.ev === 'clip' && /^hand_reach_/.test(e.clip)),
        'no reach for the hand after the touch');
      check(!events.some((e) => e.ev === 'clip' && /slap/.test(e.clip)), 'the touch slapped instead of a high five');
    } finally { await ctx.close(); }
  },

  // At 10 game frames a second, touches shorter than a frame (down and up in one frame):
  // each one reaches, none is swallowed by the previous one's unseen release.
  async zero_length_taps_reach_at_10_fps({ browser, base }) {
    const ctx = await phoneContext(browser); ctx.base = base;
    const page = await openGame(ctx, { test: 1, trace: 1, seed: 1, fps: 10 });
    try {
      await tapTarget(page, PLAY, { zeroLength: true });
      await waitForEvent(page, (e) => e.ev === 'click' && e.object === 'PlayButton', 'click on PlayButton', 15000);
      await waitForEvent(page, isLevelStart(1), 'level_01_Start', 30000);
      // Level1 raises about five hands before its door opens (the player takes no taps
      // while it opens): three leave room for a slow machine; swallowed taps alternate
      const taps = 3;
      const reached = [];
      for (let i = 0; i < taps; i++) {
        let tap;
        try {
          tap = await tapTarget(page, ANY_HAND, { zeroLength: true, landed: (t) => t.hit === 'Hand', timeoutMs: 20000 });
        } catch (e) {
          check(false, `tap ${i + 1}: ${e.message}; the taps before it reached: ${reached.join('') || 'none'} (1 = reached)`);
        }
        // the reach starts in the frame of the press, whose lines all came with the tap's
        const reach = parseTrace(await trace(page))
          .find((e) => e.ev === 'clip' && /^hand_(reach|slap)/.test(e.clip) && e.t === tap.t);
        reached.push(reach ? 1 : 0);
        await waitForEvent(page, (e) => e.t >= tap.t + 0.5, 'half a second after the tap', 15000);
      }
      const n = reached.reduce((a, b) => a + b, 0);
      check(n === taps, `${n} of ${taps} zero-length taps reached (${reached.join('')})`);
    } finally { await ctx.close(); }
  },

  // hallwayScreenPoint answers only where a tap reaches now (a --script "reachable" step's
  // rule): a touch at its first answer for Play lands on Play, though the button scales in
  // from nothing after a delay; once the menu is gone it answers null again.
  async screen_point_only_where_a_tap_reaches({ browser, base }) {
    const ctx = await phoneContext(browser); ctx.base = base;
    const page = await openGame(ctx, { test: 1, trace: 1, seed: 1 });
    try {
      // the first animation frame with an answer (and its game time), and a touch there at once
      const first = await evaluate(page, (t) => new Promise((resolve) => {
        const poll = () => {
          const p = window.hallwayScreenPoint(t);
          if (p) resolve({ ...p, t: window.hallwayGameTime() }); else requestAnimationFrame(poll);
        };
        poll();
      }), PLAY, 60000);
      await page.touchscreen.tap(first.x, first.y);
      // Play starts at scale 0 and grows after 0.3 s (an animation frame runs at most 0.25 s)
      const shown = await waitForEvent(page, (e) => e.ev === 'scene' && e.name === 'Level1', 'Level1', 5000);
      check(first.t >= shown.t + 0.3 - 1e-6, `Play had a point at ${first.t} s, while still scaled to nothing ` +
        `(Level1 at ${shown.t} s, Play grows from ${(shown.t + 0.3).toFixed(2)} s)`);
      const tap = await waitForEvent(page, (e) => e.ev === 'tap', 'the touch on Play', 15000);
      check(tap.hit === 'PlayButton', `a touch at Play's first point landed on ${tap.hit}`);
      await waitForEvent(page, (e) => e.ev === 'click' && e.object === 'PlayButton', 'click on PlayButton', 15000);
      await waitForEvent(page, isLevelStart(1), 'level_01_Start', 30000);
      const deadline = Date.now() + 15000;
      let p;
      while ((p = await screenPoint(page, PLAY)) !== null && Date.now() < deadline) await sleep(100);
      check(p === null, `Play's point is still ${JSON.stringify(p)} with the menu gone`);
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

  // Each Next stores the level; a fresh load of the page (no test parameters) starts there,
  // level after level with a reload between them.
  async stored_level_survives_reload({ browser, base }) {
    const ctx = await phoneContext(browser); ctx.base = base;
    const page = await openGame(ctx, { trace: 1 });
    try {
      for (const level of [2, 3]) {
        await page.goto(gameUrl(base, { test: 1, trace: 1, autoplay: 1, until: `scene:Level${level}`, seed: 1, fast: 1 }),
          { waitUntil: 'load' });
        await waitForEnd(page);
        const events = parseTrace(await trace(page));
        check(events.some((e) => e.ev === 'click' && e.object === 'NextButton'), `Next was not pressed on the way to Level${level}`);
        check(events.some((e) => e.ev === 'setting' && e.key === 'currLevel' && e.value === level),
          `currLevel=${level} was not stored`);
        await page.goto(gameUrl(base, { trace: 1 }), { waitUntil: 'load' });
        const scene = await waitForEvent(page, (e) => e.ev === 'scene' && /^Level/.test(e.name), 'a level scene', 30000);
        check(scene.name === `Level${level}`, `after the reload the game loaded ${scene.name}, not Level${level}`);
      }
    } finally { await ctx.close(); }
  },

  // A thousand writes of the settings before a reload: the last of each key is what the
  // reloaded game finds (currLevel=2 then currLevel=3 open Level3).
  async thousand_setting_writes_survive_reload({ browser, base }) {
    const ctx = await phoneContext(browser); ctx.base = base;
    const sets = [];
    for (let i = 1; i <= 998; i++) sets.push(`n=${i}`);
    sets.push('currLevel=2', 'currLevel=3');
    const page = await openGame(ctx, { test: 1, trace: 1, set: sets });
    try {
      await waitForEvent(page, (e) => e.ev === 'scene', 'the first scene', 60000);
      const writes = parseTrace(await trace(page)).filter((e) => e.ev === 'setting').length;
      check(writes === 1000, `the page wrote ${writes} settings, not 1000`);
      await page.goto(gameUrl(base, { trace: 1 }), { waitUntil: 'load' });
      const scene = await waitForEvent(page, (e) => e.ev === 'scene' && /^Level/.test(e.name), 'a level scene', 30000);
      const stored = await evaluate(page, () => localStorage.getItem('hallway:/hallway-data/settings.json'));
      let values = null;
      try { values = JSON.parse(stored); } catch { /* reported below */ }
      check(values && values.n === 998 && values.currLevel === 3, `stored after the reload: ${String(stored).slice(0, 200)}`);
      check(scene.name === 'Level3', `after the reload the game loaded ${scene.name}, not Level3`);
    } finally { await ctx.close(); }
  },

  // Events recorded while the service refuses them wait in the outbox (its files are
  // localStorage keys) and reach the service, in order, after a reload.
  async analytics_outbox_survives_reload({ browser, base }) {
    let accept = false;
    const received = [];
    const service = http.createServer((req, res) => {
      const cors = {
        'Access-Control-Allow-Origin': req.headers.origin || '*', 'Vary': 'Origin',
        'Access-Control-Allow-Methods': 'POST, GET, OPTIONS', 'Access-Control-Allow-Headers': 'Content-Type',
      };
      if (req.method === 'OPTIONS') { res.writeHead(204, cors); res.end(); return; }
      let body = '';
      req.on('data', (d) => { body += d; });
      req.on('end', () => {
        if (!accept) { res.writeHead(503, cors); res.end(); return; }
        received.push({ url: req.url, token: new URLSearchParams(body).get('event_token') });
        res.writeHead(200, { ...cors, 'Content-Type': 'application/json' });
        res.end('{"status":"OK"}');
      });
    });
    await new Promise((r) => service.listen(0, '127.0.0.1', r));
    const config = {
      consent: true,
      facebook: { url: '', app_id: '' }, firebase: { url: '', app_id: '' },
      adjust: { url: `http://127.0.0.1:${service.address().port}`, app_token: 'testtoken' },
    };
    const ctx = await phoneContext(browser); ctx.base = base;
    await ctx.addInitScript((c) => { window.hallwayAnalyticsConfig = c; }, config);
    const page = await openGame(ctx, { test: 1, trace: 1, autoplay: 1, until: 'panel:complete', seed: 1, fast: 1 });
    try {
      await waitForEnd(page);
      const recorded = parseTrace(await trace(page)).filter((e) => e.ev === 'analytics').map((e) => e.name);
      check(recorded.includes('level_01_Complete'), `the run recorded ${JSON.stringify(recorded)}`);
      accept = true;
      await page.goto(gameUrl(base, { test: 1, trace: 1 }), { waitUntil: 'load' });
      const tokens = () => received.filter((r) => r.url === '/event').map((r) => r.token);
      const deadline = Date.now() + 60000;
      while (!tokens().includes('h4l1cm') && Date.now() < deadline) await sleep(200);
      check(tokens().indexOf('h4l1st') >= 0 && tokens().indexOf('h4l1st') < tokens().indexOf('h4l1cm'),
        `after the reload the service got ${JSON.stringify(tokens())}, not Level1's start then complete (h4l1st, h4l1cm)`);
    } finally { await ctx.close(); service.close(); }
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
      // the game sees both taps (however slow its frames), then nothing more
      const tapCount = async () => parseTrace(await trace(page)).filter((e) => e.ev === 'tap').length - tapsBefore;
      const deadline = Date.now() + 15000;
      while ((await tapCount()) < 2 && Date.now() < deadline) await sleep(100);
      await sleep(500);
      check(JSON.stringify(await view()) === JSON.stringify(start), `a double tap moved the page: ${JSON.stringify(await view())}`);
      const taps = await tapCount();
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

  // Hiding the page stops game time: a run of 8 s of game time is not over after 5 s
  // hidden, and ends once the page is visible again.
  async pause_when_hidden({ browser, base }) {
    const ctx = await phoneContext(browser); ctx.base = base;
    const page = await openGame(ctx, { test: 1, trace: 1, seconds: 8 });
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
      check(!ended, `the 8 s run ended while the page was hidden (game time ${shownFor} when hidden)`);
      check(h1 - h0 < 0.5, `game time ran while hidden (${h0} -> ${h1})`);
      await setVisible(true);
      await waitForEnd(page, 30000);
      const end = parseTrace(await trace(page)).find((e) => e.ev === 'end');
      check(end && end.t >= 8 && end.t < 8.1, `the run ended at ${JSON.stringify(end)}, not at 8 s of game time`);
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

  // A 3x phone gets a drawing buffer of 2x its CSS size (a third of the pixels to fill),
  // and touches still land where they are aimed.
  async backing_store_capped_at_2x({ browser, base }) {
    const ctx = await phoneContext(browser); ctx.base = base;
    const page = await openGame(ctx, { test: 1, trace: 1, seed: 1 });
    try {
      await page.waitForFunction(() => typeof window.hallwayFirstFrameMs === 'number', null, { timeout: 60000, polling: 100 });
      const size = await evaluate(page, () => {
        const c = document.getElementById('canvas');
        const r = c.getBoundingClientRect();
        return { w: c.width, h: c.height, cssW: r.width, cssH: r.height, dpr: window.devicePixelRatio };
      });
      check(size.dpr === 3, `the phone context has device pixel ratio ${size.dpr}`);
      check(size.w === Math.round(size.cssW * 2) && size.h === Math.round(size.cssH * 2),
        `the drawing buffer is ${size.w}x${size.h} for a ${size.cssW}x${size.cssH} canvas, not 2x`);
      const tap = await tapTarget(page, PLAY);
      check(tap.hit === 'PlayButton', `a touch on Play landed on ${tap.hit}`);
    } finally { await ctx.close(); }
  },

  // glGetError waits for the GPU process: the page asks it at start-up, not every frame.
  async no_gl_error_checks_per_frame({ browser, base }) {
    const ctx = await phoneContext(browser); ctx.base = base;
    await ctx.addInitScript(() => {
      window.glErrorChecks = 0;
      const original = WebGL2RenderingContext.prototype.getError;
      WebGL2RenderingContext.prototype.getError = function () { window.glErrorChecks++; return original.call(this); };
    });
    const page = await openGame(ctx, { test: 1, trace: 1, seed: 1, autoplay: 1 });
    try {
      await waitForEvent(page, isLevelStart(1), 'level_01_Start', 60000);
      const count = () => evaluate(page, () => ({ checks: window.glErrorChecks, frames: window.hallwayFrameCost?.frames ?? 0 }));
      const before = await count();
      const t0 = await gameTime(page);
      while ((await gameTime(page)) < t0 + 2) await sleep(100);
      const after = await count();
      check(after.checks - before.checks === 0,
        `${after.checks - before.checks} glGetError calls in 2 s of drawn frames (${before.checks} at start-up)`);
    } finally { await ctx.close(); }
  },

  // A hidden page's sound is suspended (no samples made), and runs again when shown.
  async audio_suspended_while_hidden({ browser, base }) {
    const ctx = await phoneContext(browser); ctx.base = base;
    const page = await openGame(ctx, { test: 1, trace: 1, seed: 1 });
    const setVisible = (visible) => evaluate(page, (v) => {
      Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (v ? 'visible' : 'hidden') });
      Object.defineProperty(document, 'hidden', { configurable: true, get: () => !v });
      document.dispatchEvent(new Event('visibilitychange'));
    }, visible);
    const audio = () => evaluate(page, () => (window.hallwayAudio
      ? { state: window.hallwayAudio.ctx.state, made: window.hallwayAudio.consumed } : null));
    const waitState = async (want, what) => {
      const deadline = Date.now() + 15000;
      let a;
      while (!((a = await audio()) && a.state === want) && Date.now() < deadline) await sleep(100);
      check(a && a.state === want, `${what}: the audio context is ${JSON.stringify(a)}`);
      return a;
    };
    try {
      await tapTarget(page, PLAY);  // a touch lets the sound start
      await waitState('running', 'after a touch');
      await setVisible(false);
      const hidden = await waitState('suspended', 'hidden');
      await sleep(1500);
      const later = await audio();
      check(later.made === hidden.made, `the hidden page made ${later.made - hidden.made} audio frames in 1.5 s`);
      await setVisible(true);
      await waitState('running', 'shown again');
    } finally { await ctx.close(); }
  },

  // A screen narrower than 9:16 keeps the whole width of the view (the vertical view
  // grows): an object's place across the screen is the same share of the width as on a
  // 9:16 screen.
  async narrow_screen_keeps_the_width({ browser, base }) {
    const across = async (viewport) => {
      const ctx = await phoneContext(browser, { viewport, deviceScaleFactor: 1 }); ctx.base = base;
      const page = await openGame(ctx, { test: 1, trace: 1, seed: 1 });
      try {
        await waitForEvent(page, (e) => e.ev === 'scene' && e.name === 'Level1', 'Level1', 30000);
        const out = [];
        for (const index of [0, 1]) {
          const p = await waitForPoint(page, { tag: 'Student', index });
          out.push((p.x - viewport.width / 2) / viewport.width);
        }
        return out;
      } finally { await ctx.close(); }
    };
    const wide = await across({ width: 540, height: 960 });
    const narrow = await across({ width: 390, height: 844 });
    for (let i = 0; i < wide.length; i++) {
      check(Math.abs(wide[i] - narrow[i]) < 0.01,
        `student ${i} sits at ${(narrow[i] * 100).toFixed(1)} % of the width from the middle at 390x844, ` +
        `${(wide[i] * 100).toFixed(1)} % at 540x960: the narrow screen cut the sides`);
    }
  },

  // A phone held sideways gets a hint to turn it (the game still plays under it); upright, none.
  async landscape_shows_turn_hint({ browser, base }) {
    const hint = (page) => evaluate(page, () => {
      const el = document.getElementById('turn-hint');
      if (!el) return null;
      const r = el.getBoundingClientRect();
      return { shown: getComputedStyle(el).display !== 'none' && r.width > 0 && r.height > 0, text: el.textContent.trim() };
    });
    const ctx = await phoneContext(browser, { viewport: { width: PHONE.height, height: PHONE.width } }); ctx.base = base;
    const page = await openGame(ctx, { test: 1, trace: 1, seed: 1 });
    try {
      await waitForEvent(page, (e) => e.ev === 'scene' && e.name === 'Level1', 'Level1', 30000);
      const h = await hint(page);
      check(h && h.shown && /turn/i.test(h.text), `landscape: the hint is ${JSON.stringify(h)}`);
      const keep = process.env.HALLWAY_SCREENSHOTS;
      await page.screenshot({ path: keep ? path.join(keep, 'web-landscape-phone.png') : undefined, scale: 'css' });
      const tap = await tapTarget(page, PLAY);
      check(tap.hit === 'PlayButton', `under the hint a touch on Play landed on ${tap.hit}`);
      await page.setViewportSize({ width: PHONE.width, height: PHONE.height });
      await sleep(300);
      const upright = await hint(page);
      check(upright && !upright.shown, `upright: the hint is ${JSON.stringify(upright)}`);
    } finally { await ctx.close(); }
  },

  // With a notch and a home bar (safe-area insets), the game, its HUD and its buttons stay
  // inside them.
  async game_inside_safe_area({ browser, base }) {
    const ctx = await phoneContext(browser); ctx.base = base;
    const page = await ctx.newPage();
    pageLogs.push(watchPage(page));
    const cdp = await ctx.newCDPSession(page);
    const insets = { top: 47, bottom: 34, left: 0, right: 0 };
    await cdp.send('Emulation.setSafeAreaInsetsOverride', { insets });
    try {
      await page.goto(gameUrl(base, { test: 1, trace: 1, seed: 1 }), { waitUntil: 'load' });
      await waitForEvent(page, (e) => e.ev === 'scene' && e.name === 'Level1', 'Level1', 30000);
      const r = await evaluate(page, () => {
        const b = document.getElementById('canvas').getBoundingClientRect();
        return { top: b.top, bottom: b.bottom, left: b.left, right: b.right };
      });
      check(r.top >= insets.top && r.bottom <= PHONE.height - insets.bottom,
        `the game's canvas spans ${r.top}..${r.bottom} of ${PHONE.height}, inside ${insets.top}..${PHONE.height - insets.bottom}?`);
      const play = await waitForPoint(page, PLAY);
      check(play.y > insets.top && play.y < PHONE.height - insets.bottom, `Play at ${play.y}`);
      const tap = await tapTarget(page, PLAY);
      check(tap.hit === 'PlayButton', `a touch on Play landed on ${tap.hit}`);
    } finally { await cdp.detach().catch(() => {}); await ctx.close(); }
  },

  // The running game, as a phone shows it, with the corridor and the HUD.
  async screenshot_shows_corridor_and_hud({ browser, base }) {
    const ctx = await phoneContext(browser); ctx.base = base;
    const page = await openGame(ctx, { test: 1, trace: 1, autoplay: 1, seed: 1 });
    try {
      await waitForEvent(page, (e) => e.ev === 'popularity' && e.points >= 20, 'two high fives', 60000);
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
});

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
    pageLogs.length = 0;
    try {
      await tests[name]({ browser, base: server.url, nativeExe });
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
