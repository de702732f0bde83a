// The browser's audio and vibration devices in Debian's chromium (headless): a page with
// only those devices (webaudio_test.cpp, built here with emcc), driven through its
// exported calls. The browser's own autoplay rule is left on, so the first-gesture path
// is the real one.
//
//   NODE_PATH=/path/to/node_modules node tests/webaudio/run.mjs
//
// Needs emcc and playwright-core (the web build's `npm ci`). Prints one line per test;
// exits 1 when any fails.
import { createRequire } from 'node:module';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const require = createRequire(import.meta.url);
const { chromium } = require('playwright-core');

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const OUT = path.join(ROOT, 'build', 'webaudio');
const RATE = 44100;
const RING = 1 << 16;

function build() {
  fs.mkdirSync(OUT, { recursive: true });
  // the header-only libraries the sources include, one link each (as cmake/Web.cmake does)
  const sysinc = path.join(OUT, 'sysinc');
  fs.mkdirSync(sysinc, { recursive: true });
  for (const dir of ['nlohmann']) {
    if (!fs.existsSync(path.join(sysinc, dir))) fs.symlinkSync(path.join('/usr/include', dir), path.join(sysinc, dir));
  }
  execFileSync('emcc', [
    '-std=c++20', '-fexceptions', '-Wall', '-Wextra', '-Werror', '-O1', `-I${ROOT}`, '-isystem', sysinc,
    path.join(ROOT, 'tests/webaudio/webaudio_test.cpp'), path.join(ROOT, 'platform/web/WebAudioDevice.cpp'),
    path.join(ROOT, 'platform/web/WebHaptics.cpp'), path.join(ROOT, 'engine/core/Log.cpp'),
    path.join(ROOT, 'engine/audio/Mixer.cpp'), path.join(ROOT, 'engine/audio/Wav.cpp'),
    path.join(ROOT, 'engine/io/JsonFile.cpp'),  // the capped file read Wav.cpp loads through
    '--embed-file', `${path.join(ROOT, 'assets/sounds/clap.wav')}@/sounds/clap.wav`,
    '-sSINGLE_FILE=1', '-sEXIT_RUNTIME=0', '-sENVIRONMENT=web', '-sEXPORTED_RUNTIME_METHODS=ccall,UTF8ToString',
    '-o', path.join(OUT, 'webaudio.js'),
  ], { stdio: 'inherit' });
  fs.writeFileSync(path.join(OUT, 'index.html'), `<!doctype html><html><body style="margin:0">
<div id="pad" style="width:300px;height:300px;touch-action:none">press</div>
<script>
// the game's canvas takes every touch from the page; the device must still see the gesture
for (const type of ['touchstart', 'touchmove', 'touchend']) {
  document.getElementById('pad').addEventListener(type, (e) => e.preventDefault(), { passive: false });
}
var Module = { onRuntimeInitialized: function () {
  window.ready = true;
  // ?gesture: the device opens as the page starts, before the test has touched it
  if (location.search === '?gesture') {
    window.openedAt = { ok: wa.open(${RATE}), state: window.hallwayAudio && window.hallwayAudio.ctx.state,
                        active: navigator.userActivation.hasBeenActive };
    wa.tone(${RATE}, 1, 440);
    console.log('opened');
  }
} };
window.wa = {
  open: (rate) => Module.ccall('wa_open', 'number', ['number'], [rate]),
  error: () => Module.UTF8ToString(Module.ccall('wa_error', 'number', [], [])),
  tone: (rate, s, hz) => Module.ccall('wa_tone', null, ['number', 'number', 'number'], [rate, s, hz]),
  queued: () => Module.ccall('wa_queued', 'number', [], []),
  flush: () => Module.ccall('wa_flush', null, [], []),
  close: () => Module.ccall('wa_close', null, [], []),
  playClap: () => Module.ccall('wa_play_clap', 'number', [], []),
  mixStep: (n) => Module.ccall('wa_mix_step', null, ['number'], [n]),
  vibrateAvailable: () => Module.ccall('wa_vibrate_available', 'number', [], []),
  vibrate: () => Module.ccall('wa_vibrate', null, [], []),
};
</script><script src="webaudio.js"></script></body></html>`);
}

class Failure extends Error {}
function check(cond, message) { if (!cond) throw new Failure(message); }
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function waitFor(page, fn, arg, what, ms = 5000) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (await page.evaluate(fn, arg)) return;
    await sleep(50);
  }
  throw new Failure(`timed out waiting for ${what}`);
}

// The player's ring state, read from the page.
const state = (page) => page.evaluate(() => {
  const a = window.hallwayAudio;
  return a ? { ctx: a.ctx.state, rate: a.ctx.sampleRate, written: a.written, read: a.read,
               consumed: a.consumed, step: a.step, queued: wa.queued() } : null;
});

// An analyser on the device's node: the loudest sample it sees over `ms`.
async function peak(page, ms) {
  return page.evaluate(async (ms) => {
    const a = window.hallwayAudio;
    const an = a.ctx.createAnalyser();
    an.fftSize = 2048;
    a.node.connect(an);
    const buf = new Float32Array(an.fftSize);
    let best = 0;
    const end = performance.now() + ms;
    while (performance.now() < end) {
      an.getFloatTimeDomainData(buf);
      for (const v of buf) best = Math.max(best, Math.abs(v));
      await new Promise((r) => setTimeout(r, 20));
    }
    a.node.disconnect(an);
    return best;
  }, ms);
}

const tests = {
  // suspended until a press; the press resumes it, the backlog from before is dropped and
  // a second of tone given afterwards is played through the node at half scale
  // (playwright's evaluate counts as a gesture, so the page opens the device by itself);
  // a mouse click, a finger's tap and a key each resume it
  async gesture(page, press = (p) => p.click('#pad')) {
    const opened = await page.evaluate(() => window.openedAt);
    check(opened.ok === 1, 'open failed: ' + await page.evaluate(() => wa.error()));
    check(!opened.active && opened.state === 'suspended', `before any gesture the context is ${opened.state}`);
    await sleep(300);
    let s = await state(page);
    check(s.ctx === 'suspended', `without a gesture the context went ${s.ctx}`);
    check(s.rate === RATE && s.step === 1, `context at ${s.rate} Hz, step ${s.step}`);
    check(s.queued === RATE && s.read === 0, `while suspended: queued ${s.queued}, read ${s.read}`);
    await press(page);
    await waitFor(page, () => window.hallwayAudio.ctx.state === 'running', null, 'the context to run after the press');
    s = await state(page);
    check(s.queued === 0, `the backlog from before the press is still queued (${s.queued})`);
    const before = s.read;
    await page.evaluate((r) => wa.tone(r, 1, 440), RATE);
    const loudest = await peak(page, 400);
    s = await state(page);
    check(s.read - before > RATE / 10, `only ${s.read - before} samples read in 0.4 s of playing`);
    check(s.queued < RATE && s.queued === s.written - s.read, `queued ${s.queued} of written ${s.written}, read ${s.read}`);
    check(loudest > 0.4 && loudest < 0.6, `the tone's peak through the analyser is ${loudest}, not about 0.5`);
    await waitFor(page, () => wa.queued() === 0, null, 'the second of tone to be played', 3000);
  },

  async gestureTap(page) { await tests.gesture(page, (p) => p.touchscreen.tap(100, 100)); },
  async gestureKey(page) { await tests.gesture(page, (p) => p.keyboard.press('Space')); },

  // the game's mixer stepped at 60 frames a second as the audio service does, with one of
  // the game's sounds: it is heard (the analyser sees it) and the ring keeps up with the
  // steps (no growing backlog)
  async mixerSound(page) {
    check(await page.evaluate((r) => wa.open(r), RATE) === 1, 'open failed');
    await page.click('#pad');
    await waitFor(page, () => window.hallwayAudio.ctx.state === 'running', null, 'the context to run');
    const start = await state(page);
    check(await page.evaluate(() => wa.playClap()) === 1, 'clap.wav: ' + await page.evaluate(() => wa.error()));
    const result = await page.evaluate(async (rate) => {
      const a = window.hallwayAudio;
      const an = a.ctx.createAnalyser();
      an.fftSize = 2048;
      a.node.connect(an);
      const buf = new Float32Array(an.fftSize);
      let best = 0, most = 0, mixed = 0;
      const t0 = performance.now();
      while (performance.now() - t0 < 1000) {
        const due = Math.round((performance.now() - t0) / 1000 * rate);
        if (due > mixed) { wa.mixStep(due - mixed); mixed = due; }
        most = Math.max(most, wa.queued());
        an.getFloatTimeDomainData(buf);
        for (const v of buf) best = Math.max(best, Math.abs(v));
        await new Promise((r) => setTimeout(r, 16));
      }
      return { best, most, mixed };
    }, RATE);
    const s = await state(page);
    check(result.best > 0.05, `the clap's peak through the analyser is ${result.best}`);
    check(result.most <= RATE / 4 + RATE / 10, `the backlog reached ${result.most} samples`);
    check(s.read - start.read > RATE / 2, `${s.read - start.read} of ${result.mixed} mixed samples read in a second`);
  },

  // a browser refusing the mixer's rate: its own rate, and the node reads the given
  // samples at their rate (given/played = the rate ratio)
  async resample(page) {
    await page.evaluate(() => {
      const Real = window.AudioContext;
      window.AudioContext = class extends Real {
        constructor(options) { if (options && options.sampleRate) throw new Error('rate refused'); super(); }
      };
    });
    const rate = 22050;
    check(await page.evaluate((r) => wa.open(r), rate) === 1, 'open failed: ' + await page.evaluate(() => wa.error()));
    let s = await state(page);
    check(s.rate !== rate && Math.abs(s.step - rate / s.rate) < 1e-9, `context ${s.rate} Hz, step ${s.step}`);
    await page.click('#pad');
    await waitFor(page, () => window.hallwayAudio.ctx.state === 'running', null, 'the context to run');
    await page.evaluate((r) => wa.tone(r, 2, 440), rate);
    const start = await state(page);
    const loudest = await peak(page, 500);
    s = await state(page);
    const ratio = (s.read - start.read) / (s.consumed - start.consumed);
    check(Math.abs(ratio - s.step) < 0.01, `read/played ${ratio.toFixed(4)} for a step of ${s.step.toFixed(4)}`);
    check(loudest > 0.4 && loudest < 0.6, `resampled tone peak ${loudest}`);
  },

  // flush drops the backlog; more than the ring holds keeps the newest ring's worth
  async flushAndOverflow(page) {
    check(await page.evaluate((r) => wa.open(r), RATE) === 1, 'open failed');
    await page.evaluate(() => window.hallwayAudio.ctx.suspend());   // nothing read meanwhile
    await page.evaluate((r) => wa.tone(r, 0.5, 440), RATE);
    check(await page.evaluate(() => wa.queued()) === RATE / 2, 'half a second not queued');
    await page.evaluate(() => wa.flush());
    check(await page.evaluate(() => wa.queued()) === 0, 'flush left samples queued');
    await page.evaluate((r) => wa.tone(r, 3, 440), RATE);
    const s = await state(page);
    check(s.queued === RING && s.written === 3.5 * RATE, `after 3 s given: queued ${s.queued}, written ${s.written}`);
    await page.evaluate(() => wa.close());
    check(await page.evaluate(() => window.hallwayAudio === undefined && wa.queued() === 0), 'close left the player');
    check(await page.evaluate((r) => wa.open(r), RATE) === 1, 'open after close failed');
    check(await page.evaluate(() => wa.queued()) === 0, 'a reopened device starts with samples queued');
  },

  // no Web Audio at all: open fails with the reason, and the device takes samples quietly
  async noWebAudio(page) {
    await page.evaluate(() => { delete window.AudioContext; delete window.webkitAudioContext; });
    check(await page.evaluate((r) => wa.open(r), RATE) === 0, 'open succeeded without Web Audio');
    const error = await page.evaluate(() => wa.error());
    check(/no Web Audio/.test(error), `error: "${error}"`);
    await page.evaluate((r) => wa.tone(r, 0.1, 440), RATE);
    check(await page.evaluate(() => wa.queued()) === 0, 'a closed device reports samples queued');
  },

  // navigator.vibrate gets the pattern; without it nothing happens and nothing throws
  async vibration(page) {
    await page.evaluate(() => { window.vibrated = []; navigator.vibrate = (p) => { window.vibrated.push(p); return true; }; });
    check(await page.evaluate(() => wa.vibrateAvailable()) === 1, 'vibrate not detected');
    await page.evaluate(() => wa.vibrate());
    const got = await page.evaluate(() => JSON.stringify(window.vibrated));
    check(got === '[[30,20,30]]', `navigator.vibrate got ${got}`);
    await page.evaluate(() => { delete navigator.vibrate; delete Navigator.prototype.vibrate; });
    check(await page.evaluate(() => wa.vibrateAvailable()) === 0, 'vibrate still detected after removal');
    await page.evaluate(() => wa.vibrate());
  },
};

build();
const browser = await chromium.launch({
  executablePath: process.env.HALLWAY_CHROMIUM || '/usr/bin/chromium', headless: true,
  // the rule a browser applies to a page of its own: no sound before the person acts on it
  ignoreDefaultArgs: ['--autoplay-policy=no-user-gesture-required'],
  args: ['--no-first-run', '--disable-background-networking', '--autoplay-policy=document-user-activation-required'],
});
let failed = 0;
const url = pathToFileURL(path.join(OUT, 'index.html')).href;
for (const [name, run] of Object.entries(tests)) {
  const page = await browser.newPage({ hasTouch: name === 'gestureTap' });
  const logs = [];
  page.on('console', (m) => logs.push(m.text()));
  page.on('pageerror', (e) => logs.push('pageerror: ' + e.message));
  try {
    if (name.startsWith('gesture')) {
      const opened = page.waitForEvent('console', { predicate: (m) => m.text() === 'opened', timeout: 10000 });
      await page.goto(url + '?gesture');
      await opened;
    } else {
      await page.goto(url);
    }
    await waitFor(page, () => window.ready === true, null, 'the module');
    await run(page);
    console.log(`ok   ${name}`);
  } catch (e) {
    failed++;
    console.log(`FAIL ${name}: ${e.message}`);
    for (const l of logs) console.log('     | ' + l);
  }
  await page.close();
}
await browser.close();
process.exit(failed ? 1 : 0);
