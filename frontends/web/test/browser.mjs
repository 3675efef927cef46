// What the browser tests and the benchmark share: a static server for the site on
// 127.0.0.1, Debian's Chromium or Firefox ESR headless with a fresh profile (Firefox
// over WebDriver BiDi), and a page helper that types keys the way a person would and
// reads what the page shows.
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

const kTypes = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css',
  '.wasm': 'application/wasm', '.txt': 'text/plain; charset=utf-8', '.png': 'image/png',
};

// Serves `root` on a free port of 127.0.0.1; resolves to {url, close}. `replace`
// maps a file name to other bytes (or null: missing), for the page's failures.
export function serve(root, replace = {}) {
  const sockets = new Set();
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    let file = path.join(root, decodeURIComponent(url.pathname));
    if (!file.startsWith(root)) file = root;
    if (file.endsWith('/')) file += 'index.html';
    const name = path.relative(root, file);
    const read = name in replace ? (f, done) => (replace[name] === null ? done(new Error('gone')) : done(null, replace[name]))
                                 : fs.readFile;
    read(file, (err, data) => {
      if (err) {
        res.writeHead(404);
        res.end();
        return;
      }
      res.writeHead(200, {'Content-Type': kTypes[path.extname(file)] || 'application/octet-stream',
                          'Cache-Control': 'no-store'});
      res.end(data);
    });
  });
  server.on('connection', (s) => {
    sockets.add(s);
    s.on('close', () => sockets.delete(s));
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({
    url: `http://127.0.0.1:${server.address().port}/`,
    close: () => new Promise((r) => {
      server.close(r);
      for (const s of sockets) s.destroy();
    }),
  })));
}

// The browsers the tests run in: QUARVEL_BROWSERS=chromium,firefox (the default).
export const browsers = (process.env.QUARVEL_BROWSERS || 'chromium,firefox').split(',');

// Debian's Chromium or Firefox ESR, headless, with a fresh profile. Firefox saves
// downloads into `browser.downloads` (Chromium into each page's own folder).
// `touch`: Firefox as a touch device (Chromium emulates one for a page).
export async function launch(kind = 'chromium', {touch = false} = {}) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), `quarvel-${kind}-`));
  const downloads = fs.mkdtempSync(path.join(os.tmpdir(), 'quarvel-downloads-'));
  const browser = kind === 'firefox' ? await puppeteer.launch({
    browser: 'firefox',
    executablePath: process.env.FIREFOX || '/usr/bin/firefox-esr',
    headless: true,
    userDataDir: profile,
    extraPrefsFirefox: {
      'browser.download.folderList': 2, 'browser.download.dir': downloads, 'browser.download.useDownloadDir': true,
      'browser.download.always_ask_before_handling_new_types': false,
      'browser.helperApps.neverAsk.saveToDisk': 'application/octet-stream,application/zip',
      ...(touch ? {'dom.w3c_touch_events.enabled': 1, 'ui.primaryPointerCapabilities': 1,
                   'ui.allPointerCapabilities': 1, 'dom.maxtouchpoints.testing.value': 5} : {}),
    },
  }) : await puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    userDataDir: profile,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
           '--disable-background-networking', '--disable-component-update', '--disable-sync',
           `--user-data-dir=${profile}`],
  });
  browser.kind = kind;
  browser.downloads = downloads;
  const close = browser.close.bind(browser);
  browser.close = async () => {
    await close();
    fs.rmSync(profile, {recursive: true, force: true});
    fs.rmSync(downloads, {recursive: true, force: true});
  };
  return browser;
}

// A fresh page on the site in its own browser context (its own storage), with every
// console error, page error and failed request collected in `problems` and the
// downloads going to `downloads`. `before` runs in the page before its scripts;
// `ready: false` does not wait for the program.
export async function openPage(browser, url, {width = 1000, height = 640, before, ready = true, emulate} = {}) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  const problems = [];
  page.on('console', (m) => {
    if (m.type() === 'error' || m.type() === 'warn') problems.push(`console ${m.type()}: ${m.text()}`);
  });
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  page.on('requestfailed', (r) => problems.push(`request failed: ${r.url()}`));
  page.on('response', (r) => {
    if (r.status() >= 400) problems.push(`HTTP ${r.status()}: ${r.url()}`);
  });
  let downloads = browser.downloads;
  if (browser.kind === 'firefox') {
    for (const f of fs.readdirSync(downloads)) fs.rmSync(path.join(downloads, f), {force: true});
  } else {
    downloads = fs.mkdtempSync(path.join(os.tmpdir(), 'quarvel-downloads-'));
    const cdp = await browser.target().createCDPSession();
    await cdp.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: downloads,
                                                     browserContextId: context.id});
  }
  if (emulate) await page.emulate(emulate);
  else await page.setViewport({width, height});
  if (before) await page.evaluateOnNewDocument(before);
  await page.goto(url);
  if (ready) {
    await page.waitForFunction(() => window.quarvel && window.quarvel.program, {timeout: 60000});
    if (!emulate) await page.focus('#screen');
  }
  return {
    page, problems, downloads,
    close: async () => {
      await context.close();
      if (downloads !== browser.downloads) fs.rmSync(downloads, {recursive: true, force: true});
    },
  };
}

// Keys as tools/screenshot --keys names them; anything else is typed as text.
const kNamed = {
  enter: 'Enter', esc: 'Escape', tab: 'Tab', space: ' ', bksp: 'Backspace', up: 'ArrowUp', down: 'ArrowDown',
  left: 'ArrowLeft', right: 'ArrowRight', ins: 'Insert', del: 'Delete', home: 'Home', end: 'End', pgup: 'PageUp',
  pgdn: 'PageDown',
};

// Presses the keys one by one, each once the program has taken the one before, as
// a person types; `keys` is a comma-separated list like tools/screenshot's (and shift-tab).
export async function press(page, keys) {
  for (const key of keys.split(',')) {
    if (key === 'shift-tab') {
      await page.keyboard.down('Shift');
      await page.keyboard.press('Tab');
      await page.keyboard.up('Shift');
      await page.waitForFunction(() => !window.quarvel.keysWaiting(), {timeout: 10000, polling: 5});
      continue;
    }
    const named = kNamed[key] || (/^f([1-9]|10)$/.test(key) ? key.toUpperCase() : null);
    for (const k of named ? [named] : [...key]) {
      if (k.charCodeAt(0) > 0x7e && page.browser().kind === 'chromium') {
        // Chromium's key table is the US keyboard's; other letters go as what they type.
        const cdp = await page.createCDPSession();
        await cdp.send('Input.dispatchKeyEvent', {type: 'keyDown', key: k, text: k});
        await cdp.send('Input.dispatchKeyEvent', {type: 'keyUp', key: k});
        await cdp.detach();
      } else {
        await page.keyboard.press(k);
      }
      await page.waitForFunction(() => !window.quarvel.keysWaiting(), {timeout: 10000, polling: 5});
    }
  }
}

// Waits until the screen has had no palette load for `quiet` ms (a fade is over).
export async function settle(page, quiet = 300) {
  await page.waitForFunction((q) => {
    const loads = window.quarvel.draws.filter((d) => d.paletteLoad);
    const last = loads.length ? loads[loads.length - 1].at : 0;
    return !window.quarvel.keysWaiting() && performance.now() - last > q;
  }, {timeout: 20000, polling: 50}, quiet);
}

// The program's 720x400 pixels as RGBA.
export async function pixels(page) {
  const base64 = await page.evaluate(() => {
    const v = window.quarvel.vga;
    const data = v.getContext('2d').getImageData(0, 0, v.width, v.height).data;
    let s = '';
    for (let i = 0; i < data.length; i += 0x8000) s += String.fromCharCode(...data.subarray(i, i + 0x8000));
    return btoa(s);
  });
  return new Uint8Array(Buffer.from(base64, 'base64'));
}
