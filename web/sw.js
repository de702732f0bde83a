// Keeps the whole game on the device so that a second visit plays without a network.
//
// The build writes its version (a hash of every file it ships) and the file list between
// the BUILD markers. A new build is a new sw.js, so the browser installs it: the new
// worker fetches every file into a cache named after the new version, takes over, and
// deletes the caches of older versions. A page keeps the files it started with until it
// is reloaded.
const BUILD = /*BUILD*/ {"version": "unbuilt", "files": []} /*BUILD*/;
const PREFIX = 'hallway-';
const CACHE = PREFIX + BUILD.version;
const INDEX = new URL('index.html', self.registration.scope).href;

self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    const cache = await caches.open(CACHE);
    // 'reload' skips the HTTP cache, so the files are the ones this version was built with.
    await cache.addAll(BUILD.files.map((f) => new Request(f, { cache: 'reload' })));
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
  if (url.origin !== self.location.origin) return;  // analytics and other services: untouched
  event.respondWith((async () => {
    const cache = await caches.open(CACHE);
    // Every page of the game is index.html with its own query (seed, scene, test=1 ...).
    const key = request.mode === 'navigate' ? INDEX : request;
    const hit = await cache.match(key, { ignoreSearch: true });
    if (hit) return hit;
    return fetch(request);
  })());
});
