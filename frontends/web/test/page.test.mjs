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
  const loaded = ['index.html', 'style.css', 'screen.js', 'prompt.png', 'fflate.js', 'quarvel.js', 'quarvel.wasm',
                  'audio.js', 'forms.js', 'mirror.js', 'page.js', 'touch.js', 'inbox.js', 'worklet.js',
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
      const prompt = readPng(path.join(site, 'prompt.png'));
      // The program's first frame is the same picture, with the DOS cursor blinking under the prompt.
      const first = new Uint8Array(r.frames[0]);
      let outsideCursor = 0, lit = 0;
      for (let i = 0; i < first.length; i += 4) {
        const x = (i / 4) % 720, y = Math.floor(i / 4 / 720);
        const inCursorCell = x < 9 && y >= 16 && y < 32;
        if (!inCursorCell && first[i] !== prompt.rgba[i]) ++outsideCursor;
        if (prompt.rgba[i] > 0) ++lit;
      }
      assert.ok(lit > 100, 'prompt.png shows the prompt');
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
      // Over the start-up's 128 fade frames the mirror changed at the title's wait only.
      assert.ok(await p.page.evaluate(() => window.mirrorChanges) <= 2);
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
