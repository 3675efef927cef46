// The page in headless Chromium and Firefox against the native program: the same
// pixels, the same saved bytes, the same music; fades at the display's pace; a clean
// console; the keys kept; phones, keyboards alone and screen readers; failures said;
// offline. Every test runs in each browser (QUARVEL_BROWSERS picks).
//   QUARVEL_SITE=build-web/site QUARVEL_NATIVE=build node --test test/page.test.mjs
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import {after, before, describe, test} from 'node:test';
import {unzipSync} from 'fflate';
import {KnownDevices} from 'puppeteer-core';

import {browsers, launch, openPage, pixels, press, serve, settle} from './browser.mjs';
import {readPng, readWav} from './media.mjs';

const site = path.resolve(process.env.QUARVEL_SITE || '../../build-web/site');
const native = path.resolve(process.env.QUARVEL_NATIVE || '../../build');
const kRate = 49716;

let server;
before(async () => {
  server = await serve(site);
});
after(async () => {
  await server?.close();
});

// Runs a native tool in a fresh folder; returns the folder.
function runNative(tool, args) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quarvel-native-'));
  execFileSync(path.join(native, 'tools', tool), args, {cwd: dir, stdio: ['ignore', 'ignore', 'inherit']});
  return dir;
}

// What tools/screenshot shows after the same keys.
function nativeScreen(keys) {
  const dir = runNative('screenshot', ['--keys', keys, 'screen.png']);
  const png = readPng(path.join(dir, 'screen.png'));
  fs.rmSync(dir, {recursive: true});
  return png;
}

function differingPixels(a, b) {
  let n = 0;
  for (let i = 0; i < a.length; i += 4) {
    if (a[i] !== b[i] || a[i + 1] !== b[i + 1] || a[i + 2] !== b[i + 2]) ++n;
  }
  return n;
}

// The canvas matches the reference within a few blinks of the cursor, which the
// reference shows lit.
async function expectScreen(page, expected, what) {
  let differing = -1;
  for (let attempt = 0; attempt < 40 && differing !== 0; ++attempt) {
    if (attempt) await new Promise((r) => setTimeout(r, 50));
    differing = differingPixels(await pixels(page), expected.rgba);
  }
  assert.equal(differing, 0, `${what}: ${differing} pixels differ from tools/screenshot`);
}

test('everything the page loads fits in 200 KB gzip, licences shipped', () => {
  const loaded = ['index.html', 'fflate.js', 'quarvel.js', 'quarvel.wasm', 'audio.js', 'forms.js', 'mirror.js',
                  'page.js', 'touch.js', 'inbox.js', 'worklet.js',
                  'quarvel-player.wasm'];
  const html = fs.readFileSync(path.join(site, 'index.html'), 'utf8');
  for (const src of html.matchAll(/(?:src|href)="([^":]+\.(?:js|css))"/g)) assert.ok(loaded.includes(src[1]), src[1]);
  const gzip = loaded.reduce((n, f) => n + zlib.gzipSync(fs.readFileSync(path.join(site, f)), {level: 9}).length, 0);
  assert.ok(gzip <= 200 * 1024, `${gzip} bytes gzip`);
  for (const l of html.matchAll(/href="(licences\/[^"]+)"/g)) assert.ok(fs.existsSync(path.join(site, l[1])), l[1]);
});

for (const kind of browsers) {
describe(kind, () => {
  let browser;
  before(async () => {
    browser = await launch(kind);
  });
  after(async () => {
    await browser?.close();
  });

  test('the canvas shows what the native renderer draws, pixel for pixel', async () => {
    const p = await openPage(browser, server.url);
    try {
      const screens = [
        ['the main menu', 'enter'],
        ['the position menu', 'enter,enter'],
        ['a form being typed into, cursor and all', 'enter,enter,enter,space,down,space,enter,Zer0 Cool,tab,Jane'],
      ];
      let pressed = '';
      for (const [what, keys] of screens) {
        // Each screen follows on from the one before, with the keys not yet pressed.
        const more = pressed ? keys.slice(pressed.length + 1) : keys;
        await press(p.page, more);
        pressed = keys;
        await settle(p.page);
        const expected = nativeScreen(keys);
        assert.equal(expected.width, 720);
        await expectScreen(p.page, expected, what);
      }
      assert.deepEqual(p.problems, []);
    } finally {
      await p.close();
    }
  });

  test('a whole form flow saves the native bytes, in the page with the keys kept, and downloads on request', async () => {
    // The alias has letters with accents: the zip's name keeps their plain letters.
    const keys = 'enter,enter,enter,space,enter,Zoë Café,tab,Jane Doe,tab,23,pgdn,y';
    const dir = runNative('screenshot', ['--keys', keys, 'screen.png']);
    const expected = fs.readFileSync(path.join(dir, 'CODER.ANS'));
    fs.rmSync(dir, {recursive: true});

    const p = await openPage(browser, server.url);
    try {
      await press(p.page, keys);
      await p.page.waitForFunction(() => window.quarvel.saved.length === 1, {timeout: 10000});
      const saved = await p.page.evaluate(() => ({name: quarvel.saved[0].name, bytes: Array.from(quarvel.saved[0].bytes)}));
      assert.equal(saved.name, 'CODER.ANS');
      assert.deepEqual(Buffer.from(saved.bytes), expected);

      // Nothing downloads by itself: the keys stay with the program, which the page says.
      assert.match(await p.page.$eval('#status', (e) => e.textContent), /CODER\.ANS saved/);
      assert.equal(await p.page.evaluate(() => document.activeElement.id), 'screen');
      await new Promise((r) => setTimeout(r, 300));
      assert.deepEqual(fs.readdirSync(p.downloads), []);

      // Escape twice: the program ends with status 0 on the closing screen, which lists the form.
      await press(p.page, 'esc,esc');
      await p.page.waitForFunction(() => window.quarvel.ended !== null, {timeout: 20000});
      assert.equal(await p.page.evaluate(() => window.quarvel.ended), 0);
      await expectScreen(p.page, nativeScreen(`${keys},esc,esc`), 'the closing screen');

      // Listed beside the screen; its button downloads the exact bytes.
      assert.deepEqual(await p.page.$$eval('#forms button', (b) => b.map((x) => x.textContent)), ['CODER.ANS']);
      await p.page.click('#forms button');
      const downloaded = path.join(p.downloads, 'CODER.ANS');
      await waitForFile(downloaded);
      assert.deepEqual(fs.readFileSync(downloaded), expected);

      // Kept in the page's storage for another visit.
      await p.page.reload();
      await p.page.waitForFunction(() => window.quarvel && window.quarvel.program);
      assert.deepEqual(await p.page.$$eval('#forms button', (b) => b.map((x) => x.textContent)), ['CODER.ANS']);
      assert.equal(await p.page.$eval('#storage-hint', (e) => e.hidden), false);

      // One zip named after the handle typed into the Alias field.
      assert.equal(await p.page.$eval('#zip', (b) => b.textContent), 'Download Zoe_Cafe.zip');
      await p.page.click('#zip');
      const zip = path.join(p.downloads, 'Zoe_Cafe.zip');
      await waitForFile(zip);
      const files = unzipSync(new Uint8Array(fs.readFileSync(zip)));
      assert.deepEqual(Object.keys(files), ['CODER.ANS']);
      assert.deepEqual(Buffer.from(files['CODER.ANS']), expected);
      assert.deepEqual(p.problems, []);
    } finally {
      await p.close();
    }
  });

  test('the screen starts as the DOS prompt, drawn before the program loads, which fades it out', async () => {
    // The first frame the program draws, kept as it was.
    const p = await openPage(browser, server.url, {before: () => {
      const put = CanvasRenderingContext2D.prototype.putImageData;
      CanvasRenderingContext2D.prototype.putImageData = function (image, ...rest) {
        if (!window.programFrames) window.programFrames = [];
        if (window.programFrames.length < 2) window.programFrames.push(Array.from(image.data));
        return put.call(this, image, ...rest);
      };
    }});
    try {
      await settle(p.page);
      const r = await p.page.evaluate(() => ({first: quarvel.firstFrame, drawn: quarvel.draws[0].at,
                                              frames: window.programFrames}));
      assert.ok(r.first < r.drawn, `the prompt (${r.first} ms) shows before the program's first frame (${r.drawn} ms)`);
      // The prompt's picture is inside the page, so that the first frame waits for no other request.
      const html = fs.readFileSync(path.join(site, 'index.html'), 'utf8');
      const prompt = readPng(Buffer.from(html.match(/'data:image\/png;base64,([^']+)'/)[1], 'base64'));
      // The program's first frame is the same picture, with the DOS cursor blinking under the prompt.
      const first = new Uint8Array(r.frames[0]);
      let outsideCursor = 0, lit = 0;
      for (let i = 0; i < first.length; i += 4) {
        const x = (i / 4) % 720, y = Math.floor(i / 4 / 720);
        const inCursorCell = x < 9 && y >= 16 && y < 32;
        if (!inCursorCell && first[i] !== prompt.rgba[i]) ++outsideCursor;
        if (prompt.rgba[i] > 0) ++lit;
      }
      assert.ok(lit > 100, 'the page\'s picture shows the prompt');
      assert.equal(outsideCursor, 0, 'the program starts on the same prompt');
      // Its second frame is the fade's first step: the prompt, a little darker.
      const second = new Uint8Array(r.frames[1]);
      const level = (f) => f.reduce((n, v, i) => (i % 4 === 3 ? n : n + v), 0);
      assert.ok(level(second) > 0 && level(second) < level(first), 'the fade darkens the prompt');
      assert.deepEqual(p.problems, []);
    } finally {
      await p.close();
    }
  });

  test('keyboard alone: Ctrl+M leaves the screen, Tab reaches the page, outlines show, Alt stays the program\'s', async () => {
    const p = await openPage(browser, server.url);
    try {
      await press(p.page, 'enter');
      await settle(p.page);
      assert.match(await p.page.$eval('#focus-hint', (e) => e.textContent), /Ctrl\+M/);
      // A lone Alt is the program's: the browser's menu bar does not take the next key.
      await p.page.evaluate(() => window.addEventListener('keydown', (e) => {
        if (e.key === 'Alt') window.altKept = e.defaultPrevented;
      }));
      await p.page.keyboard.press('Alt');
      assert.equal(await p.page.evaluate(() => window.altKept), true);
      const before = await pixels(p.page);
      await press(p.page, 'down');
      await settle(p.page);
      assert.notEqual(differingPixels(before, await pixels(p.page)), 0, 'Down after Alt moved the menu');

      await p.page.keyboard.down('Control');
      await p.page.keyboard.press('m');
      await p.page.keyboard.up('Control');
      const focused = () => p.page.evaluate(() => {
        const e = document.activeElement;
        return {id: e.id, text: e.textContent, outline: getComputedStyle(e).outlineStyle, width: getComputedStyle(e).outlineWidth};
      });
      let f = await focused();
      assert.notEqual(f.id, 'screen');
      assert.notEqual(f.outline, 'none', `${f.text} shows its focus`);
      // Tab goes on through the page's controls; Shift-Tab comes back to the screen.
      const seen = [f.text];
      for (let i = 0; i < 8 && f.text !== 'About'; ++i) {
        await p.page.keyboard.press('Tab');
        f = await focused();
        seen.push(f.id || f.text);
      }
      assert.equal(f.text, 'About', `Tab went through ${seen.join(', ')}`);
      assert.notEqual(f.outline, 'none', 'About shows its focus');
      for (let i = 0; i < 8 && f.id !== 'screen'; ++i) {
        await p.page.keyboard.down('Shift');
        await p.page.keyboard.press('Tab');
        await p.page.keyboard.up('Shift');
        f = await focused();
        seen.push(f.id || f.text);
      }
      assert.equal(f.id, 'screen', `Tab and Shift-Tab went through ${seen.join(', ')}`);
      assert.deepEqual(p.problems, []);
    } finally {
      await p.close();
    }
  });

  test('screen readers get the rows as text and hear the field or menu line, updated at the waits only', async () => {
    const p = await openPage(browser, server.url, {before: () => {
      window.mirrorChanges = 0;
      document.addEventListener('DOMContentLoaded', () => new MutationObserver(() => ++window.mirrorChanges)
          .observe(document.getElementById('mirror-rows'), {childList: true, characterData: true, subtree: true}));
    }});
    try {
      await settle(p.page, 500);
      // Over the start-up's 128 fade frames the mirror changed with the screen's text only.
      const changes = await p.page.evaluate(() => window.mirrorChanges);
      assert.ok(changes <= 4, `${changes} changes of the mirror`);
      const rows = () => p.page.$eval('#mirror-rows', (e) => e.textContent.split('\n'));
      assert.ok((await rows()).some((r) => r.includes(titleScreenRow(21))), 'the title screen as text');
      await press(p.page, 'enter');
      await settle(p.page);
      const said = () => p.page.$eval('#mirror-say', (e) => e.textContent);
      const menu = await said();
      await press(p.page, 'down');
      await settle(p.page);
      assert.notEqual(await said(), menu, 'a moved menu bar is said');
      await press(p.page, 'up,enter,enter,space,enter');
      await settle(p.page);
      assert.match(await said(), /^Alias\b.*Row 6, column 49\.$/);
      assert.equal(await p.page.$eval('#mirror-say', (e) => e.getAttribute('aria-live')), 'polite');
      assert.deepEqual(p.problems, []);
    } finally {
      await p.close();
    }
  });

  test('a paste types into fields only: the rest is dropped at the save question, which waits for a real key', async () => {
    const p = await openPage(browser, server.url);
    try {
      // A real paste: the text on the clipboard, then Ctrl+V on the screen.
      const pasteInto = async (text) => {
        await p.page.evaluate((t) => navigator.clipboard.writeText(t), text);
        await p.page.keyboard.down('Control');
        await p.page.keyboard.press('v');
        await p.page.keyboard.up('Control');
        await p.page.waitForFunction(() => document.activeElement.id === 'screen' && !quarvel.keysWaiting());
      };
      const row = async (n) => (await p.page.$eval('#mirror-rows', (e) => e.textContent.split('\n')))[n - 1];
      await press(p.page, 'enter,enter,enter,space,enter');
      await settle(p.page);
      await pasteInto('Zer0 Cool\r\nthings');
      await settle(p.page);
      assert.match(await row(6), /Alias : Zer0 Cool things·/, 'a line break is one blank');
      // The last field, then a paste far longer than it, "n"s and all: it ends editing,
      // and the save question waits for a real key.
      for (let i = 0; i < 14 && !/yourself/.test(await p.page.$eval('#mirror-say', (e) => e.textContent)); ++i) {
        await press(p.page, 'tab');
        await settle(p.page, 100);
      }
      await pasteInto('no thanks, nothing '.repeat(60));
      await p.page.waitForFunction(() => /Save this form/.test(document.getElementById('mirror-say').textContent),
                                   {timeout: 10000});
      assert.match(await row(25), /Save this form/);
      await new Promise((r) => setTimeout(r, 300));
      assert.equal(await p.page.evaluate(() => quarvel.saved.length), 0, 'no pasted key answered the question');
      assert.match(await row(17), /yourself : no thanks, nothing no/);
      await press(p.page, 'y');
      await p.page.waitForFunction(() => quarvel.saved.length === 1, {timeout: 10000});
      assert.deepEqual(p.problems, []);
    } finally {
      await p.close();
    }
  });

  test('on a phone: the PC keys, the device keyboard\'s text, a 4:3 screen with the keys under or beside it, a whole form saved', async () => {
    const device = KnownDevices['Pixel 5'];
    // Firefox emulates no touch device on its own: one started as one.
    const phone = kind === 'firefox' ? await launch(kind, {touch: true}) : browser;
    const p = await openPage(phone, server.url, {emulate: device});
    try {
      const box = await p.page.evaluate(() => {
        const r = document.getElementById('screen').getBoundingClientRect();
        const k = document.getElementById('touch-keys').getBoundingClientRect();
        return {w: r.width, h: r.height, bottom: r.bottom, keysTop: k.top, keysBottom: k.bottom,
                touch: document.body.classList.contains('touch'), vw: innerWidth, vh: innerHeight};
      });
      assert.ok(box.touch, 'the page knows a touch device');
      assert.ok(Math.abs(box.w / box.h - 4 / 3) < 0.02, `${box.w}x${box.h} is 4:3`);
      assert.ok(box.w >= box.vw - 16, `the screen takes the width (${box.w} of ${box.vw})`);
      assert.ok(box.keysTop >= box.bottom && box.keysBottom <= box.vh, 'the keys are under the screen, in view');

      // Taps on the key row; text from the keyboard as input events (no key events).
      const tap = async (label) => {
        const keys = await p.page.$$('#touch-keys button');
        for (const k of keys) {
          if (await k.evaluate((b) => b.textContent) === label) {
            await k.tap();
            await p.page.waitForFunction(() => !window.quarvel.keysWaiting(), {timeout: 10000, polling: 5});
            return;
          }
        }
        assert.fail(`no key ${label}`);
      };
      const type = async (text) => {
        await p.page.evaluate((t) => {
          const input = document.getElementById('text-input');
          input.value = t;
          input.dispatchEvent(new InputEvent('input', {data: t, inputType: 'insertText', bubbles: true}));
        }, text);
        await p.page.waitForFunction(() => !window.quarvel.keysWaiting(), {timeout: 10000, polling: 5});
      };
      await p.page.tap('#screen');
      assert.equal(await p.page.evaluate(() => document.activeElement.id), 'text-input', 'a tap brings up the keyboard');
      for (const k of ['Enter', 'Enter', 'Enter']) await tap(k);
      await type(' ');
      await tap('Enter');
      await type('Zoë');
      await tap('Tab');
      await type('Jane Doe');
      await tap('⌫');
      await type('e');
      await tap('Tab');
      await type('23');
      await tap('PgDn');
      await type('y');
      await p.page.waitForFunction(() => quarvel.saved.length === 1, {timeout: 10000});
      const dir = runNative('screenshot', ['--keys', 'enter,enter,enter,space,enter,Zoë,tab,Jane Doe,bksp,e,tab,23,pgdn,y', 's.png']);
      const expected = fs.readFileSync(path.join(dir, 'CODER.ANS'));
      fs.rmSync(dir, {recursive: true});
      assert.deepEqual(Buffer.from(await p.page.evaluate(() => Array.from(quarvel.saved[0].bytes))), expected);
      assert.equal(await p.page.$eval('#text-input', (e) => e.value), '', 'the text box stays empty');

      // Sideways: the keys beside the screen, both in view, the screen still 4:3.
      await p.page.emulate(KnownDevices['Pixel 5 landscape']);
      await p.page.waitForFunction(() => document.body.classList.contains('sideways'));
      const side = await p.page.evaluate(() => {
        const r = document.getElementById('screen').getBoundingClientRect();
        const k = document.getElementById('touch-keys').getBoundingClientRect();
        return {w: r.width, h: r.height, right: r.right, bottom: r.bottom, keysLeft: k.left, keysRight: k.right,
                vw: document.documentElement.clientWidth, vh: innerHeight};
      });
      assert.ok(Math.abs(side.w / side.h - 4 / 3) < 0.02, `${side.w}x${side.h} is 4:3`);
      assert.ok(side.keysLeft >= side.right && side.keysRight <= side.vw && side.bottom <= side.vh,
                `screen to ${side.right}x${side.bottom}, keys from ${side.keysLeft} to ${side.keysRight}, view ${side.vw}x${side.vh}`);
      assert.deepEqual(p.problems, []);
    } finally {
      await p.close();
      if (phone !== browser) await phone.close();
    }
  });

  test('a page that cannot start, store or sound says so in plain words', async () => {
    const cases = [
      ['a missing program', {replace: {'quarvel.wasm': null}}, /could not be loaded/],
      ['a damaged program', {replace: {'quarvel.wasm': Buffer.from('not a module')}}, /could not be loaded/],
      ['an old browser', {before: () => delete window.WebAssembly}, /too old/],
      // Chromium runs no program from a file; Firefox does, which the end of this test checks.
      ...(kind === 'chromium' ? [['a page opened as a file', {file: true}, /web server/]] : []),
    ];
    for (const [what, how, words] of cases) {
      const s = how.replace ? await serve(site, how.replace) : null;
      const url = how.file ? `file://${site}/index.html` : (s || server).url;
      const p = await openPage(browser, url, {ready: false, before: how.before});
      try {
        await p.page.waitForFunction(() => !document.getElementById('problem').hidden, {timeout: 20000});
        assert.match(await p.page.$eval('#problem', (e) => e.textContent), words, what);
      } finally {
        await p.close();
        await s?.close();
      }
    }

    if (kind === 'firefox') {
      const f = await openPage(browser, `file://${site}/index.html`);
      assert.equal(await f.page.$eval('#problem', (e) => e.hidden), true);
      await f.close();
    }

    // Storage that takes nothing: no hint that forms are kept, and a save says it was not.
    const p = await openPage(browser, server.url, {before: () => {
      Storage.prototype.setItem = () => {
        throw new DOMException('full', 'QuotaExceededError');
      };
    }});
    try {
      assert.equal(await p.page.$eval('#storage-hint', (e) => e.hidden), true);
      await press(p.page, 'enter,enter,enter,space,enter,Zer0,pgdn,y');
      await p.page.waitForFunction(() => quarvel.saved.length === 1, {timeout: 10000});
      assert.match(await p.page.$eval('#status', (e) => e.textContent), /would not keep it/);
    } finally {
      await p.close();
    }

    // No audio worklets: the sound hint says there is no sound.
    const q = await openPage(browser, server.url, {before: () => delete window.AudioWorkletNode});
    try {
      await press(q.page, 'enter');
      await q.page.waitForFunction(() => /^No sound/.test(document.getElementById('sound-hint').textContent));
    } finally {
      await q.close();
    }
  });

  test('leaving with a half-typed form or a form not downloaded asks first', async () => {
    const p = await openPage(browser, server.url);
    try {
      const asks = async () => {
        const dialog = new Promise((resolve) => p.page.once('dialog', async (d) => {
          resolve(d.type());
          await d.dismiss();
        }));
        const navigated = p.page.reload({timeout: 3000}).then(() => 'reloaded', () => 'stayed');
        const answer = await Promise.race([dialog, navigated]);
        if (answer !== 'reloaded') await p.page.focus('#screen');
        return answer;
      };
      await press(p.page, 'enter,enter,enter,space,enter,Zer0');
      assert.equal(await asks(), 'beforeunload');
      await press(p.page, 'pgdn,y');
      await p.page.waitForFunction(() => quarvel.saved.length === 1, {timeout: 10000});
      assert.equal(await asks(), 'beforeunload');
      await p.page.click('#zip');
      await p.page.focus('#screen');
      assert.equal(await asks(), 'reloaded');
    } finally {
      await p.close();
    }
  });

  test('after one visit the page works offline, and installs with the logo\'s icon', async () => {
    const s = await serve(site);
    const p = await openPage(browser, s.url);
    try {
      await p.page.evaluate(() => navigator.serviceWorker.ready);
      await p.page.waitForFunction(() => navigator.serviceWorker.controller !== null || true);
      const manifest = JSON.parse(fs.readFileSync(path.join(site, 'manifest.webmanifest'), 'utf8'));
      const sizes = manifest.icons.map((i) => {
        const png = readPng(path.join(site, i.src));
        assert.equal(`${png.width}x${png.height}`, i.sizes);
        return png.width;
      });
      assert.ok(sizes.includes(192) && sizes.includes(512), 'icons of 192 and 512 pixels');
      assert.equal(manifest.display, 'standalone');
      if (kind === 'chromium') {
        const cdp = await p.page.createCDPSession();
        const {installabilityErrors} = await cdp.send('Page.getInstallabilityErrors');
        // A test's browser context is private, which alone keeps an install from being offered.
        assert.deepEqual(installabilityErrors.filter((e) => e.errorId !== 'in-incognito'), []);
      }
      // The network gone: the page comes back from the service worker's cache, and runs.
      await s.close();
      p.problems.length = 0;
      await p.page.reload();
      await p.page.waitForFunction(() => window.quarvel && window.quarvel.program, {timeout: 30000});
      await press(p.page, 'enter');
      await settle(p.page);
      assert.match(await p.page.$eval('#mirror-rows', (e) => e.textContent), /MaiN MeNu/);
    } finally {
      await p.close();
      await s.close();
    }
  });

  test('a fade reaches the screen one step a frame at about 70 Hz', async () => {
    // The start: the first screen fades out (64 steps), black, the title fades in (63): 128 palette loads,
    // each drawn. Other work on the machine can stretch the gaps, so the pace is judged
    // on the best of three starts; a page that paced itself otherwise misses in all three.
    const medians = [];
    for (let attempt = 0; attempt < 3; ++attempt) {
      const p = await openPage(browser, server.url);
      try {
        await settle(p.page, 500);
        const loads = await p.page.evaluate(() => quarvel.draws.filter((d) => d.paletteLoad).map((d) => d.at));
        assert.ok(loads.length >= 128, `${loads.length} palette loads drawn`);
        const gaps = loads.slice(1).map((t, i) => t - loads[i]).sort((a, b) => a - b);
        medians.push(gaps[gaps.length >> 1]);
        assert.deepEqual(p.problems, []);
      } finally {
        await p.close();
      }
      if (Math.abs(medians[medians.length - 1] - 1000 / 70) < 2) break;
    }
    assert.ok(medians.some((m) => Math.abs(m - 1000 / 70) < 2), `median gaps ${medians.map((m) => m.toFixed(2))} ms`);
  });

  test('the worklet plays after the first key, the same samples as the native player', async () => {
    const p = await openPage(browser, server.url);
    try {
      // The title and icon come from the title screen; the title asks for a key first.
      const title = `${titleScreenRow(21) || 'Quarvel Application Center'} · press a key for sound`;
      await p.page.waitForFunction((t) => document.title === t, {timeout: 20000}, title);
      await press(p.page, 'enter');
      await p.page.waitForFunction(() => quarvel.music.node !== null, {timeout: 10000});
      if (kind === 'firefox') {
        // Headless Firefox has no sound device here: its audio never runs, which the page says.
        await p.page.waitForFunction(() => /^No sound/.test(document.getElementById('sound-hint').textContent),
                                     {timeout: 5000});
        assert.equal(await p.page.$eval('#sound-hint', (e) => e.hidden), false);
        assert.deepEqual(p.problems, []);
        return;
      }
      await p.page.waitForFunction(() => !document.title.includes('press a key'));
      const rate = await p.page.evaluate(() => quarvel.music.context.sampleRate);
      assert.equal(rate, kRate);
      const now = await tap(p.page, kRate / 2, 'now', null);
      assert.ok(rms(now) > 100, `level ${rms(now).toFixed(1)} after the first key`);

      // F3: song 3 from its start, after the release of the one before.
      const frames = kRate;
      const song = await tap(p.page, frames + 256, 'start', 'f3');
      const dir = runNative('render-song', ['3', '1', 'song.wav']);
      const reference = readWav(path.join(dir, 'song.wav'));
      fs.rmSync(dir, {recursive: true});
      const offset = findStart(song, reference, 256);
      assert.notEqual(offset, -1, 'song 3 in the page differs from render-song 3');

      // F5 is the program's (song 5), not the browser's reload.
      await p.page.evaluate(() => (window.stillHere = true));
      await press(p.page, 'f5');
      assert.equal(await p.page.evaluate(() => window.stillHere), true);
      assert.deepEqual(p.problems, []);
    } finally {
      await p.close();
    }
  });
});
}

async function waitForFile(file) {
  for (let i = 0; i < 200 && !fs.existsSync(file); ++i) await new Promise((r) => setTimeout(r, 50));
  assert.ok(fs.existsSync(file), `${path.basename(file)} was not downloaded`);
}

// The next `frames` frames the worklet plays, from now or from the next start (then
// pressing `key` to cause it).
async function tap(page, frames, from, key) {
  await page.evaluate((f, w) => {
    window.tapped = window.quarvel.music.tap(f, w).then((s) => Array.from(s));
  }, frames, from);
  if (key) await press(page, key);
  return Int16Array.from(await page.evaluate(() => window.tapped));
}

// A row (from 1) of the title screen's picture as text, trimmed.
function titleScreenRow(row) {
  const text = fs.readFileSync(new URL('../../../assets/screens/01-title.scr', import.meta.url), 'utf8');
  const rows = text.split('\n');
  const line = rows[rows.indexOf('[chars]') + row];
  return line.replace(/\|$/, '').trim();
}

function rms(samples) {
  let sum = 0;
  for (const s of samples) sum += s * s;
  return Math.sqrt(sum / samples.length);
}

// The frame of `stream` from which the whole reference follows, within `slack`; -1 if none.
function findStart(stream, reference, slack) {
  for (let k = 0; k <= slack; ++k) {
    const a = stream.subarray(2 * k, 2 * k + reference.length);
    if (a.length === reference.length && a.every((v, i) => v === reference[i])) return k;
  }
  return -1;
}
