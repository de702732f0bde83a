// Keeps the whole game on the device so that a second visit plays without a network, and
// brings a new build to a returning player downloading only the files that changed.
//
// The build writes its version (a hash of every file it ships) and the file list, each
// file with its size and the hash of its content, between the BUILD markers. A file is
// kept in the cache under its name with its hash as the query (`hallway.wasm?h=...`), so
// the same content has the same key in every build:
//   - the first visit: the page itself puts what it downloaded (and the page, the manifest
//     and the icons from the browser's HTTP cache) into the cache hallway-page, and
//     registers the worker only once the game runs; installing takes every file from there
//     whose content has the listed hash. Nothing is downloaded twice.
//   - a new build (the page asks for sw.js on each start and when it is shown again): the
//     new worker copies every file whose hash it already has from the older cache and
//     fetches the others, checking each against its hash; it then takes over and deletes
//     the older caches. The running game keeps what it started with; the next start runs
//     the new build.
const BUILD = /*BUILD*/{"files": {}, "version": "unbuilt"}/*BUILD*/;
const PREFIX = 'hallway-';
const STAGING = PREFIX + 'page';  // what a first visit's page downloaded (hallway-page.js)
const CACHE = PREFIX + BUILD.version;
const SCOPE = self.registration.scope;

const keyOf = (name) => new URL(name + '?h=' + BUILD.files[name].hash, SCOPE).href;

async function hashOf(buffer, digits) {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', buffer));
  return Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join('').slice(0, digits);
}

// This build's copy of `name`: the response's body when its content has the listed hash.
async function checked(name, response) {
  if (!response || !response.ok) return null;
  const body = await response.arrayBuffer();
  if (await hashOf(body, BUILD.files[name].hash.length) !== BUILD.files[name].hash) return null;
  return new Response(body, {
    headers: { 'Content-Type': response.headers.get('Content-Type') || 'application/octet-stream' } });
}

self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    const cache = await caches.open(CACHE);
    const staging = await caches.open(STAGING);
    for (const name of Object.keys(BUILD.files).sort()) {
      const key = keyOf(name);
      if (await cache.match(key)) continue;
      const kept = await caches.match(key);  // the same content in an older build's cache
      if (kept) { await cache.put(key, kept); continue; }
      // what the page of a first visit downloaded
      let copy = await checked(name, await staging.match(new URL(name, SCOPE).href));
      // else the server's, one file at a time (a player may be playing over the same link);
      // one that is not this build's (a deployment since sw.js came) fails the install,
      // and the next check installs the newer build
      if (!copy) {
        const response = await fetch(new URL(name, SCOPE), { cache: 'no-cache' });
        if (!response.ok) throw new Error(`${name}: HTTP ${response.status}`);
        copy = await checked(name, response);
        if (!copy) throw new Error(`${name} is not the one this build lists`);
      }
      await cache.put(key, copy);
    }
    await self.skipWaiting();
  })());
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    for (const name of await caches.keys()) {
      if (name.startsWith(PREFIX) && name !== CACHE) await caches.delete(name);
    }
    await self.clients.claim();
  })());
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET') return;
  const url = new URL(request.url);
  if (url.origin !== self.location.origin || !url.href.startsWith(SCOPE)) return;  // analytics and other services
  // Every page of the game is index.html with its own query (seed, scene, test=1 ...).
  let name = request.mode === 'navigate' ? 'index.html' : decodeURIComponent(url.pathname.slice(new URL(SCOPE).pathname.length));
  if (name === '') name = 'index.html';
  if (!Object.prototype.hasOwnProperty.call(BUILD.files, name)) return;
  event.respondWith((async () => {
    const hit = await caches.match(keyOf(name), { cacheName: CACHE });
    return hit || fetch(request);
  })());
});
