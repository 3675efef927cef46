// "Send to the group" in headless Chromium against a real quarvel-inbox serve on
// 127.0.0.1: the receipt shown, and the group's export holding the bytes the native
// program saves for the same keys; a server that is down said in plain words, the
// forms and the zip kept; without an inbox address, no button.
//   QUARVEL_SITE=build-web/site QUARVEL_NATIVE=build node --test test/inbox.test.mjs
import assert from 'node:assert/strict';
import {execFileSync, spawn} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import {after, before, test} from 'node:test';
import {unzipSync} from 'fflate';

import {launch, openPage, press, serve} from './browser.mjs';

const site = path.resolve(process.env.QUARVEL_SITE || '../../build-web/site');
const native = path.resolve(process.env.QUARVEL_NATIVE || '../../build');
const inboxBinary = path.join(native, 'quarvel-inbox');
// The alias has accents: the export's zip is named as the page names its own.
const kKeys = 'enter,enter,enter,space,enter,Zoë Café,tab,Jane Doe,tab,23,pgdn,y';

let browser, scratch;
before(async () => {
  browser = await launch('chromium');
  scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'quarvel-inbox-web-'));
});
after(async () => {
  await browser?.close();
  if (scratch) fs.rmSync(scratch, {recursive: true, force: true});
});

function nativeForm(keys, name) {
  const dir = fs.mkdtempSync(path.join(scratch, 'native-'));
  execFileSync(path.join(native, 'tools', 'screenshot'), ['--keys', keys, 'screen.png'], {cwd: dir, stdio: 'ignore'});
  return fs.readFileSync(path.join(dir, name));
}

// quarvel-inbox serve on a free port; resolves to {url, db, stop}.
function startInbox(origin) {
  const db = path.join(fs.mkdtempSync(path.join(scratch, 'db-')), 'inbox.db');
  const child = spawn(inboxBinary, ['serve', '--db', db, '--listen', '127.0.0.1:0', '--origin', origin],
                      {stdio: ['ignore', 'pipe', 'inherit']});
  return new Promise((resolve, reject) => {
    child.on('error', reject);
    readline.createInterface({input: child.stdout}).once('line', (line) => {
      const port = /listening on 127\.0\.0\.1:(\d+)/.exec(line)?.[1];
      if (!port) reject(new Error(`quarvel-inbox said: ${line}`));
      resolve({url: `http://127.0.0.1:${port}`, db, stop: () => new Promise((r) => {
        child.once('exit', r);
        child.kill('SIGTERM');
      })});
    });
  });
}

function inbox(...args) {
  return execFileSync(inboxBinary, args, {encoding: 'utf8'});
}

// The page with its config.json pointing at `address`: an inbox started for the
// page's origin (known once the page's server listens), null for the built one.
async function pageWithInbox({address, inboxOrigin = null} = {}) {
  const replace = {};
  const site_ = await serve(site, replace);
  const origin = site_.url.replace(/\/$/, '');
  const server = inboxOrigin === null ? null : await startInbox(inboxOrigin || origin);
  if (server || address !== undefined) {
    replace['config.json'] = Buffer.from(JSON.stringify({inbox: server ? server.url : address}));
  }
  return {site: site_, server, close: async () => {
    await server?.stop();
    await site_.close();
  }};
}

async function saveForm(p, keys) {
  await press(p.page, keys);
  await p.page.waitForFunction(() => window.quarvel.saved.length === 1, {timeout: 10000});
}

const status = (p) => p.page.$eval('#send-status', (e) => e.textContent);

test('a saved form is sent, the receipt shown, and the export holds the native bytes', async () => {
  const expected = nativeForm(kKeys, 'CODER.ANS');
  const w = await pageWithInbox({inboxOrigin: ''});
  const p = await openPage(browser, w.site.url);
  try {
    await p.page.waitForSelector('#send-button');
    assert.equal(await p.page.$eval('#send-button', (b) => b.disabled), true, 'nothing to send yet');
    await saveForm(p, kKeys);
    assert.equal(await p.page.$eval('#send-button', (b) => b.textContent), 'Send to the group');
    await p.page.click('#send-button');
    await p.page.waitForFunction(() => /receipt number is \d+/.test(document.getElementById('send-status').textContent),
                                 {timeout: 20000});
    const receipt = /receipt number is (\d+)/.exec(await status(p))[1];
    assert.equal(await p.page.$eval('#send-button', (b) => b.disabled), true, 'sent once');

    const out = fs.mkdtempSync(path.join(scratch, 'export-'));
    inbox('export', '--db', w.server.db, receipt, out);
    assert.deepEqual(fs.readFileSync(path.join(out, 'CODER.ANS')), expected);
    const zip = unzipSync(new Uint8Array(fs.readFileSync(path.join(out, 'Zoe_Cafe.zip'))));
    assert.deepEqual(Buffer.from(zip['CODER.ANS']), expected);
    assert.match(inbox('list', '--db', w.server.db), /web\s+Zoë Café\s+CODER\.ANS/);
    assert.deepEqual(p.problems, []);

    // The receipt stays with these forms on the next visit.
    await p.page.reload();
    await p.page.waitForSelector('#send-button');
    assert.match(await status(p), new RegExp(`receipt number is ${receipt}`));
  } finally {
    await p.close();
    await w.close();
  }
});

test('an inbox that is down or refuses is said in plain words; the forms and the zip stay', async () => {
  // Nothing listens on the address the page is given.
  const gone = await startInbox('http://127.0.0.1:1');
  await gone.stop();
  const w = await pageWithInbox({inboxOrigin: ''});
  const live = w.server.url;
  const p = await openPage(browser, w.site.url);
  try {
    await p.page.waitForSelector('#send-button');
    await p.page.evaluate((u) => { window.quarvel.inbox.address = u; }, gone.url);
    // A slash in the handle: the inbox refuses it with its reason.
    await saveForm(p, 'enter,enter,enter,space,enter,Zed/Dee,pgdn,y');
    await p.page.click('#send-button');
    await p.page.waitForFunction(() => /^Not sent/.test(document.getElementById('send-status').textContent),
                                 {timeout: 20000});
    assert.match(await status(p), /could not be reached/);
    assert.equal(await p.page.$eval('#send-button', (b) => b.disabled), false, 'it can be tried again');
    assert.equal(await p.page.$eval('#zip', (b) => b.disabled), false);
    assert.deepEqual(await p.page.$$eval('#forms button', (b) => b.map((x) => x.textContent)), ['CODER.ANS']);

    await p.page.evaluate((u) => { window.quarvel.inbox.address = u; }, live);
    await p.page.click('#send-button');
    await p.page.waitForFunction(() => /^Not sent: a handle with a slash/.test(
        document.getElementById('send-status').textContent), {timeout: 20000});
    assert.equal(inbox('stats', '--db', w.server.db).split('\n')[0], 'applications 0');
    assert.equal(await p.page.$eval('#zip', (b) => b.disabled), false);
  } finally {
    await p.close();
    await w.close();
  }
});

test('without an inbox address the page has no send button', async () => {
  const w = await pageWithInbox({address: ''});
  const p = await openPage(browser, w.site.url);
  try {
    await new Promise((r) => setTimeout(r, 500));
    assert.equal(await p.page.$('#send-button'), null);
    assert.deepEqual(p.problems, []);
  } finally {
    await p.close();
    await w.close();
  }
});
