// The page in headless Chromium against the native program: the same pixels, the
// same saved bytes, the same music; fades at the display's pace; a clean console.
//   QUARVEL_SITE=build-web/site QUARVEL_NATIVE=build node --test test/page.test.mjs
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import {after, before, test} from 'node:test';
import {unzipSync} from 'fflate';

import {launch, openPage, pixels, press, serve, settle} from './browser.mjs';
import {readPng, readWav} from './media.mjs';

const site = path.resolve(process.env.QUARVEL_SITE || '../../build-web/site');
const native = path.resolve(process.env.QUARVEL_NATIVE || '../../build');
const kRate = 49716;

let server, browser;
before(async () => {
  server = await serve(site);
  browser = await launch();
});
after(async () => {
  await browser?.close();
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

test('a whole form flow saves the bytes the native program saves, offered as a download and a zip', async () => {
  const keys = 'enter,enter,enter,space,enter,Zer0 Cool,tab,Jane Doe,tab,23,pgdn,y';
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

    const downloaded = path.join(p.downloads, 'CODER.ANS');
    await waitForFile(downloaded);
    assert.deepEqual(fs.readFileSync(downloaded), expected);

    // Escape twice: the program ends with status 0 on the closing screen, which lists the form.
    await press(p.page, 'esc,esc');
    await p.page.waitForFunction(() => window.quarvel.ended !== null, {timeout: 20000});
    assert.equal(await p.page.evaluate(() => window.quarvel.ended), 0);
    await expectScreen(p.page, nativeScreen(`${keys},esc,esc`), 'the closing screen');

    // Kept in the page's storage and listed beside the screen, for another visit.
    assert.deepEqual(await p.page.$$eval('#forms button', (b) => b.map((x) => x.textContent)), ['CODER.ANS']);
    await p.page.reload();
    await p.page.waitForFunction(() => window.quarvel && window.quarvel.program);
    assert.deepEqual(await p.page.$$eval('#forms button', (b) => b.map((x) => x.textContent)), ['CODER.ANS']);

    // One zip named after the handle typed into the Alias field.
    assert.equal(await p.page.$eval('#zip', (b) => b.textContent), 'Download Zer0_Cool.zip');
    await p.page.click('#zip');
    const zip = path.join(p.downloads, 'Zer0_Cool.zip');
    await waitForFile(zip);
    const files = unzipSync(new Uint8Array(fs.readFileSync(zip)));
    assert.deepEqual(Object.keys(files), ['CODER.ANS']);
    assert.deepEqual(Buffer.from(files['CODER.ANS']), expected);
    assert.deepEqual(p.problems, []);
  } finally {
    await p.close();
  }
});

async function waitForFile(file) {
  for (let i = 0; i < 200 && !fs.existsSync(file); ++i) await new Promise((r) => setTimeout(r, 50));
  assert.ok(fs.existsSync(file), `${path.basename(file)} was not downloaded`);
}

test('everything the page loads fits in 200 KB gzip, licences shipped', () => {
  const loaded = ['index.html', 'style.css', 'fflate.js', 'quarvel.js', 'quarvel.wasm', 'audio.js', 'forms.js',
                  'page.js', 'worklet.js', 'quarvel-player.wasm'];
  const html = fs.readFileSync(path.join(site, 'index.html'), 'utf8');
  for (const src of html.matchAll(/(?:src|href)="([^":]+\.(?:js|css))"/g)) assert.ok(loaded.includes(src[1]), src[1]);
  const gzip = loaded.reduce((n, f) => n + zlib.gzipSync(fs.readFileSync(path.join(site, f)), {level: 9}).length, 0);
  assert.ok(gzip <= 200 * 1024, `${gzip} bytes gzip`);
  for (const l of html.matchAll(/href="(licences\/[^"]+)"/g)) assert.ok(fs.existsSync(path.join(site, l[1])), l[1]);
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
    assert.match(await p.page.$eval('#icon', (l) => l.href), /^data:image\/png;base64,/);
    await press(p.page, 'enter');
    await p.page.waitForFunction(() => quarvel.music.node !== null, {timeout: 10000});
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
