// Keeps the site for use without a network: everything is fetched into a cache at
// the first visit; afterwards each request goes to the network first (so a new build
// is seen at once, whole) and to the cache when the network is gone.
'use strict';

const kCache = 'quarvel-site';
const kSite = [
  './', 'index.html', 'fflate.js', 'quarvel.js', 'quarvel.wasm', 'audio.js', 'forms.js', 'mirror.js', 'page.js',
  'touch.js', 'inbox.js', 'config.json', 'worklet.js', 'quarvel-player.wasm', 'icon-192.png', 'icon-512.png',
  'manifest.webmanifest', 'licences/vga-font.txt', 'licences/GPL-2.txt', 'licences/adplug.txt',
  'licences/libbinio.txt', 'licences/fflate.txt',
];

self.addEventListener('install', (e) => {
  e.waitUntil(caches.open(kCache).then((c) => c.addAll(kSite)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (e) => e.waitUntil(self.clients.claim()));

self.addEventListener('fetch', (e) => {
  if (e.request.method !== 'GET') return;
  e.respondWith(fetch(e.request).then((response) => {
    if (response.ok && new URL(e.request.url).origin === location.origin) {
      const copy = response.clone();
      caches.open(kCache).then((c) => c.put(e.request, copy));
    }
    return response;
  }, () => caches.match(e.request, {ignoreSearch: true}).then((r) => r || Response.error())));
});
