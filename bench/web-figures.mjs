// The web build's figures in Debian's chromium (headless, SwiftShader WebGL 2) on a
// phone-sized touch context, served by scripts/web --no-build:
//   - first frame: performance.now() at the end of the first drawn frame, from navigation
//     start, on a first visit (nothing cached) and on a second one (the service worker's cache);
//   - Level1 frame time: the intervals between animation frames while autoplay walks Level1
//     in real time (median, 95th percentile), on the phone and at the desktop window's size;
//   - download: the bytes the first visit fetched (decoded) and the size of build/web/site;
//   - over a phone link of 1.6 Mbit/s (tests/web/link.mjs, one link shared by the page and its
//     service worker): the bytes moved on a first visit and the time from navigation until
//     Play can be tapped, first visit and second; then the bytes moved between a deployment
//     that changed one scene and the returning player's worker having the new build;
//   - frames per second of Level1 at 390x844 x3 (SwiftShader: software rendering);
//   - wasm heap peak: after Level1 was played to its complete panel, the heap's high-water
//     mark as the page reports it (window.hallwayHeapBytes), and the wasm memory's size (it
//     only grows, so that is its peak reservation).
//
//   node bench/web-figures.mjs [RUNS] [--json FILE]     (default 3 runs; medians printed)
import fs from 'node:fs';
import path from 'node:path';
import os from 'node:os';
import { ROOT, SITE, launchBrowser, phoneContext, startServer, gameUrl, parseTrace } from '../tests/web/lib.mjs';
import { startLink } from '../tests/web/link.mjs';
import { copySite, changeOneScene, siteBuild, deploy, workerIs } from '../tests/web/deploy.mjs';

const args = process.argv.slice(2);
const runs = Number(args.find((a) => /^\d+$/.test(a)) || 3);
const jsonOut = args.includes('--json') ? args[args.indexOf('--json') + 1] : null;

const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s.length ? s[Math.floor((s.length - 1) / 2)] : NaN; };
const quantile = (xs, q) => { const s = [...xs].sort((a, b) => a - b); return s[Math.min(s.length - 1, Math.floor(q * s.length))]; };

function siteBytes(dir) {
  let total = 0;
  for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
    const p = path.join(dir, e.name);
    if (/\.(br|gz)$/.test(e.name)) continue;  // the precompressed copies of the files
    total += e.isDirectory() ? siteBytes(p) : fs.statSync(p).size;
  }
  return total;
}

async function waitTrace(page, match, timeoutMs) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const lines = await page.evaluate(() => (window.hallwayTrace || []).slice());
    if (parseTrace(lines).some(match)) return;
    if (Date.now() > deadline) throw new Error('timed out waiting for the trace');
    await page.waitForTimeout(50);
  }
}

async function firstFrame(ctx, base) {
  const page = await ctx.newPage();
  await page.goto(gameUrl(base, {}), { waitUntil: 'load' });
  const ms = await page.waitForFunction(() => (typeof window.hallwayFirstFrameMs === 'number' ? window.hallwayFirstFrameMs : null),
    null, { timeout: 60000, polling: 20 }).then((h) => h.jsonValue());
  const bytes = await page.evaluate(() => performance.getEntriesByType('navigation').concat(performance.getEntriesByType('resource'))
    .reduce((n, e) => n + (e.decodedBodySize || 0), 0));
  return { page, ms, bytes };
}

// The intervals between animation frames over 6 s, in the page.
const measureFrames = () => new Promise((done) => {
  const stamps = [];
  const end = performance.now() + 6000;
  const step = (t) => { stamps.push(t); if (t < end) requestAnimationFrame(step); else done(stamps.slice(1).map((s, i) => s - stamps[i])); };
  requestAnimationFrame(step);
});

const PHONE_LINK = 1_600_000 / 8;  // 1.6 Mbit/s in bytes a second

// Milliseconds from the start of the navigation until Play has a point on the screen.
async function playReachable(page, url) {
  const t0 = Date.now();
  await page.goto(url, { waitUntil: 'commit' });
  await page.waitForFunction(() => typeof window.hallwayScreenPoint === 'function' &&
    !!window.hallwayScreenPoint({ ref: 'UIManager.buttonPlay' }), null, { timeout: 180000, polling: 50 });
  return Date.now() - t0;
}

// One player over the phone link: a first visit, a second, then a deployment of one changed
// scene and the visit that finds it.
async function overPhoneLink(browser) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'hallway-figures-'));
  const live = copySite(path.join(dir, 'live'));
  const next = copySite(path.join(dir, 'next'));
  const b = changeOneScene(next);
  const server = await startServer(live);
  const link = await startLink(server.url, { bytesPerSecond: PHONE_LINK });
  const ctx = await phoneContext(browser);
  try {
    const a = siteBuild(live);
    const page = await ctx.newPage();
    const firstMs = await playReachable(page, gameUrl(link.url, {}));
    await workerIs(page, a.version, 120000);
    const firstBytes = link.bytes();
    let mark = link.log.length;
    const secondMs = await playReachable(page, gameUrl(link.url, {}));
    const secondBytes = link.bytes(mark);
    await page.close();
    deploy(next, live);
    mark = link.log.length;
    const again = await ctx.newPage();
    await again.goto(gameUrl(link.url, {}), { waitUntil: 'load' });
    await workerIs(again, b.version, 180000);
    const updateBytes = link.bytes(mark);
    return { firstMs, firstBytes, secondMs, secondBytes, updateBytes };
  } finally {
    await ctx.close(); await link.stop(); await server.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

async function main() {
  if (!fs.existsSync(path.join(SITE, 'index.html'))) throw new Error('no build in build/web/site (scripts/web --build-only)');
  const browser = await launchBrowser();
  const server = await startServer();
  const base = server.url;
  const first = [], second = [], downloads = [], frameMedian = [], frameP95 = [], heap = [], memory = [];
  const frameMedian1x = [], frameP95_1x = [];
  const link = { firstMs: [], firstBytes: [], secondMs: [], secondBytes: [], updateBytes: [] };
  try {
    for (let r = 0; r < runs; r++) {
      // A first visit, then a second one in the same context (the worker's cache serves it).
      const ctx = await phoneContext(browser);
      const a = await firstFrame(ctx, base);
      first.push(a.ms); downloads.push(a.bytes);
      await a.page.waitForFunction(() => navigator.serviceWorker?.controller, null, { timeout: 30000 });
      await a.page.close();
      const b = await firstFrame(ctx, base);
      second.push(b.ms);
      await ctx.close();

      const l = await overPhoneLink(browser);
      for (const k of Object.keys(link)) link[k].push(l[k]);

      // Level1 in real time: animation-frame intervals over 6 s of the walk.
      const ctx2 = await phoneContext(browser);
      const page = await ctx2.newPage();
      await page.goto(gameUrl(base, { test: 1, trace: 1, autoplay: 1, seed: 1 }), { waitUntil: 'load' });
      await waitTrace(page, (e) => e.ev === 'analytics' && e.name === 'level_01_Start', 60000);
      const intervals = await page.evaluate(measureFrames);
      frameMedian.push(median(intervals)); frameP95.push(quantile(intervals, 0.95));
      await ctx2.close();
      // The same at the desktop window's size, 540x960 at one device pixel each.
      const ctx2b = await phoneContext(browser, { viewport: { width: 540, height: 960 }, deviceScaleFactor: 1 });
      const page2b = await ctx2b.newPage();
      await page2b.goto(gameUrl(base, { test: 1, trace: 1, autoplay: 1, seed: 1 }), { waitUntil: 'load' });
      await waitTrace(page2b, (e) => e.ev === 'analytics' && e.name === 'level_01_Start', 60000);
      const intervals1x = await page2b.evaluate(measureFrames);
      frameMedian1x.push(median(intervals1x)); frameP95_1x.push(quantile(intervals1x, 0.95));
      await ctx2b.close();

      // Level1 played to its end as fast as the page can; then the wasm memory's size.
      const ctx3 = await phoneContext(browser);
      const p3 = await ctx3.newPage();
      await p3.goto(gameUrl(base, { test: 1, trace: 1, autoplay: 1, seed: 1, fast: 1, until: 'panel:complete' }), { waitUntil: 'load' });
      await p3.waitForFunction(() => window.hallwayEnded === true, null, { timeout: 180000, polling: 100 });
      const m = await p3.evaluate(() => ({
        peak: typeof window.hallwayHeapBytes === 'function' ? window.hallwayHeapBytes() : null,
        memory: window.wasmMemory?.buffer.byteLength ?? window.HEAP8?.length ?? NaN,
      }));
      heap.push(m.peak ?? NaN); memory.push(m.memory);
      await ctx3.close();
    }
  } finally {
    await server.stop();
    await browser.close();
  }
  const figures = {
    runs,
    chromium: browser.version(),
    first_frame_ms: median(first),
    first_frame_cached_ms: median(second),
    level1_frame_ms_median: median(frameMedian),
    level1_frame_ms_p95: median(frameP95),
    download_bytes: median(downloads),
    site_bytes: siteBytes(SITE),
    level1_frame_ms_median_540x960: median(frameMedian1x),
    level1_frame_ms_p95_540x960: median(frameP95_1x),
    wasm_heap_peak_bytes: median(heap),
    wasm_memory_bytes: median(memory),
    link_first_visit_bytes: median(link.firstBytes),
    link_first_visit_play_ms: median(link.firstMs),
    link_second_visit_bytes: median(link.secondBytes),
    link_second_visit_play_ms: median(link.secondMs),
    link_update_one_scene_bytes: median(link.updateBytes),
    level1_fps_390x844x3: 1000 / median(frameMedian),
  };
  const mb = (b) => `${(b / 1e6).toFixed(2)} MB`;
  console.log(`web (Chromium ${figures.chromium}, SwiftShader, 390x844 at 3x, touch; median of ${runs} runs):`);
  console.log(`  first frame from navigation start: ${figures.first_frame_ms.toFixed(0)} ms (first visit), ` +
    `${figures.first_frame_cached_ms.toFixed(0)} ms (second visit, from the service worker's cache)`);
  console.log(`  Level1 frame time at 390x844 x3: median ${figures.level1_frame_ms_median.toFixed(1)} ms, 95th percentile ${figures.level1_frame_ms_p95.toFixed(1)} ms`);
  console.log(`  Level1 frame time at 540x960 x1: median ${figures.level1_frame_ms_median_540x960.toFixed(1)} ms, 95th percentile ${figures.level1_frame_ms_p95_540x960.toFixed(1)} ms`);
  console.log(`  download: ${mb(figures.download_bytes)} fetched by the first visit, build/web/site ${mb(figures.site_bytes)}`);
  console.log(`  over a 1.6 Mbit/s link: first visit ${mb(figures.link_first_visit_bytes)} moved, Play after ` +
    `${(figures.link_first_visit_play_ms / 1000).toFixed(1)} s; second visit ${mb(figures.link_second_visit_bytes)} moved, Play after ` +
    `${(figures.link_second_visit_play_ms / 1000).toFixed(1)} s; a deployment of one changed scene: ${mb(figures.link_update_one_scene_bytes)} moved`);
  console.log(`  Level1 at 390x844 x3 in software rendering: ${figures.level1_fps_390x844x3.toFixed(1)} frames per second`);
  console.log(`  wasm heap peak after Level1: ${Number.isNaN(figures.wasm_heap_peak_bytes) ? 'not reported by the page' : mb(figures.wasm_heap_peak_bytes)}; ` +
    `wasm memory ${mb(figures.wasm_memory_bytes)} (it only grows)`);
  if (jsonOut) fs.writeFileSync(jsonOut, JSON.stringify(figures, null, 2) + '\n');
}

main().catch((e) => { console.error('web figures:', e.message); process.exit(1); });
