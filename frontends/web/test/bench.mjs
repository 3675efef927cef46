// The page's figures, in headless Chromium on this machine: what the page loads
// (bytes, gzip), the first frame (the prompt) and the program's, the pace of the start-up fades, the cost of a
// frame, the browser's CPU at the main menu with music, and the F-key song switch.
//   QUARVEL_SITE=build-web/site node test/bench.mjs [--screenshot FILE]   (make bench-web)
// --screenshot saves the page, a form saved, for the README.
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

import {launch, openPage, press, serve, settle} from './browser.mjs';

const site = path.resolve(process.env.QUARVEL_SITE || '../../build-web/site');
const kLoads = 5;

function quantile(values, q) {
  const s = [...values].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(q * s.length))];
}

// CPU seconds used so far by a process and all its descendants.
function cpuSeconds(pid) {
  const tick = 100;  // USER_HZ on Linux
  let total = 0;
  const children = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const parent = Number(fields[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push({pid: Number(entry), cpu: (Number(fields[11]) + Number(fields[12])) / tick});
    } catch (e) {
      // The process ended meanwhile.
    }
  }
  const walk = (p) => {
    for (const c of children.get(p) || []) {
      total += c.cpu;
      walk(c.pid);
    }
  };
  walk(pid);
  return total;
}

const server = await serve(site);
const browser = await launch();
try {
  const screenshot = process.argv.indexOf('--screenshot');
  if (screenshot > 0) {
    const s = await openPage(browser, server.url, {width: 1040, height: 600});
    await press(s.page, 'enter,enter,enter,space,enter,Zer0 Cool,tab,Jane Doe,tab,23,pgdn,y');
    await s.page.waitForFunction(() => window.quarvel.saved.length === 1);
    await settle(s.page, 500);
    await s.page.screenshot({path: process.argv[screenshot + 1]});
    await s.close();
  }

  // What the page loads, up to the sound after the first key.
  const p = await openPage(browser, server.url);
  const loaded = new Set();
  for (const e of await p.page.evaluate(() => performance.getEntriesByType('resource').map((r) => r.name))) {
    loaded.add(new URL(e).pathname);
  }
  loaded.add('/');
  await press(p.page, 'enter');
  await p.page.waitForFunction(() => quarvel.music.node !== null);
  for (const e of await p.page.evaluate(() => performance.getEntriesByType('resource').map((r) => r.name))) {
    loaded.add(new URL(e).pathname);
  }
  // The worklet's script is fetched by the audio context, which no resource entry shows.
  loaded.add('/worklet.js');
  let raw = 0, gzip = 0;
  console.log('What the page loads            bytes     gzip');
  for (const name of [...loaded].sort()) {
    const file = path.join(site, name === '/' ? 'index.html' : name);
    const bytes = fs.readFileSync(file);
    const packed = zlib.gzipSync(bytes, {level: 9}).length;
    raw += bytes.length;
    gzip += packed;
    console.log(`  ${path.basename(file).padEnd(26)} ${String(bytes.length).padStart(7)}  ${String(packed).padStart(7)}`);
  }
  console.log(`  ${'total'.padEnd(26)} ${String(raw).padStart(7)}  ${String(gzip).padStart(7)}` +
              `  (${(gzip / 1024).toFixed(1)} KB gzip of a 200 KB budget)`);

  // CPU at the main menu, music playing, nothing typed: 10 s.
  await settle(p.page, 500);
  const pid = browser.process().pid;
  const cpu0 = cpuSeconds(pid), t0 = Date.now();
  await new Promise((r) => setTimeout(r, 10000));
  const cpu = (cpuSeconds(pid) - cpu0) / ((Date.now() - t0) / 1000);
  console.log(`Browser CPU at the main menu with music: ${(100 * cpu).toFixed(1)} % of one core`);

  // The F-key switch: from the key to the worklet starting the song, plus the
  // context's own latency to the speaker.
  const switches = [];
  for (const key of ['F2', 'F5', 'F7', 'F3', 'F9']) {
    const at = await p.page.evaluate(() => {
      window.switched = new Promise((resolve) => quarvel.music.listen((m) => m.started !== undefined && resolve(performance.now())));
      return performance.now();
    });
    await p.page.keyboard.press(key);
    switches.push((await p.page.evaluate(() => window.switched)) - at);
  }
  const latency = await p.page.evaluate(() => 1000 * (quarvel.music.context.baseLatency + (quarvel.music.context.outputLatency || 0)));
  console.log(`F-key song switch: key to worklet ${quantile(switches, 0.5).toFixed(1)} ms (max ${Math.max(...switches).toFixed(1)})` +
              ` + context latency ${latency.toFixed(1)} ms + one quantum ${(128000 / 49716).toFixed(1)} ms`);
  await p.close();

  // First frame and the start-up fades (64 steps out, black, 63 steps in: 128 palette loads), fresh loads.
  const first = [], programFirst = [], gaps = [], took = [];
  let drawn = 0;
  for (let i = 0; i < kLoads; ++i) {
    const q = await openPage(browser, server.url);
    await settle(q.page, 500);
    const r = await q.page.evaluate(() => ({first: quarvel.firstFrame, draws: quarvel.draws}));
    first.push(r.first);
    programFirst.push(r.draws[0].at);
    const loads = r.draws.filter((d) => d.paletteLoad);
    drawn += loads.length;
    for (let k = 1; k < loads.length; ++k) gaps.push(loads[k].at - loads[k - 1].at);
    for (const d of r.draws) took.push(d.took);
    await q.close();
  }
  console.log(`First frame after navigation (the DOS prompt): median ${quantile(first, 0.5).toFixed(0)} ms, ` +
              `range ${Math.min(...first).toFixed(0)}-${Math.max(...first).toFixed(0)} ms (${kLoads} loads, goal 100 ms)`);
  console.log(`The program's first frame: median ${quantile(programFirst, 0.5).toFixed(0)} ms, ` +
              `range ${Math.min(...programFirst).toFixed(0)}-${Math.max(...programFirst).toFixed(0)} ms`);
  console.log(`Fade steps drawn: ${drawn / kLoads} of 128 a start; gap median ${quantile(gaps, 0.5).toFixed(2)} ms` +
              ` (70 Hz: 14.29), p95 ${quantile(gaps, 0.95).toFixed(2)} ms, max ${Math.max(...gaps).toFixed(2)} ms`);
  console.log(`A frame into the canvas (page side): median ${quantile(took, 0.5).toFixed(2)} ms, p95 ${quantile(took, 0.95).toFixed(2)} ms`);
} finally {
  await browser.close();
  await server.close();
}
