// The page around the program (quarvel.js): the keys, the clock, the music, the
// saved forms, pastes and what the page says. The screen is screen.js's; the touch keys
// touch.js's; the text mirror mirror.js's. The program's front end (page.cpp) calls
// the functions of `page` below; everything a test or the benchmark reads is in
// window.quarvel.
'use strict';

const kDisk = '/disk';  // where the program saves its forms
const kRate = 49716;    // the chip's rate, which the player makes
const kTitleRow = 21;   // the title screen's welcome line: the page's title

const hint = document.getElementById('focus-hint');
const soundHint = document.getElementById('sound-hint');
const status = document.getElementById('status');

const quarvel = {
  vga,               // the program's pixels
  draws: [],         // {at, took, paletteLoad, cursorOn} for every frame drawn (the last 4000)
  get firstFrame() { return firstFrame; },  // ms after navigation
  idle: false,       // the program waits for a key alone (no deadline)
  keysWaiting: () => !!program._page_keys_waiting(),  // keys the program has not taken yet
  keysTaken: 0,
  busy: [],          // ms the program ran between two waits (the last 4000)
  ended: null,       // the exit status once the program has ended
  saved: [],         // {name, bytes} of each form saved in this visit
  music: new Music('quarvel-player.wasm', 'worklet.js', kRate),
  forms: new Forms(document.getElementById('forms'), document.getElementById('zip')),
  ready: null,       // resolves once the program runs
  editing: false,    // a field has been typed into since the last save
};
window.quarvel = quarvel;

let wake = null;  // ends the program's current sleep
let woke = null;  // when it last ended
let program = null;
let iconDone = false;
let mirrored = 0;  // when the text mirror last followed the screen

// The screen as text: 25 rows of 80 characters, and the cursor (-1: hidden).
const unicode = [];
function screenText() {
  const cells = new Uint8Array(program.HEAPU8.buffer, program._page_text_memory(), 4000);
  const rows = [], attributes = [];
  for (let r = 0; r < 25; ++r) {
    let s = '';
    for (let c = 0; c < 80; ++c) s += unicode[cells[(r * 80 + c) * 2]];
    rows.push(s);
    attributes.push(Array.from({length: 80}, (_, c) => cells[(r * 80 + c) * 2 + 1]));
  }
  return {rows, attributes, cursor: program._page_cursor()};
}

const page = {
  draw(pixels, width, height, paletteLoad, cursorOn) {
    const at = performance.now();
    // The pixels are a view of the program's memory; putImageData copies them.
    vgaContext.putImageData(new ImageData(pixels, width, height), 0, 0);
    show();
    if (firstFrame === null) firstFrame = at;
    quarvel.draws.push({at, took: performance.now() - at, paletteLoad: !!paletteLoad, cursorOn: !!cursorOn});
    if (quarvel.draws.length > 4000) quarvel.draws.splice(0, 1000);
  },

  // The program waits: until `ms` have passed, or a key comes.
  sleep(ms, keyWait) {
    const at = performance.now();
    if (woke !== null) quarvel.busy.push(at - woke);
    if (quarvel.busy.length > 4000) quarvel.busy.splice(0, 1000);
    quarvel.forms.scan(program.FS, kDisk);
    quarvel.idle = !!keyWait;
    // The first pause after a fade: the title screen is up.
    if (!iconDone && ms >= 50 && quarvel.draws.some((d) => d.paletteLoad)) takeTitle();
    // The text mirror follows at the waits, ten times a second at most: not at every
    // frame of a fade or a blink.
    if (keyWait || ms >= 50 || at - mirrored >= 100) {
      mirrored = at;
      mirror.update(screenText());
    }
    const promise = new Promise((resolve) => {
      const timer = ms < 1e9 ? setTimeout(() => done(), ms) : null;
      const done = () => {
        clearTimeout(timer);
        wake = null;
        woke = performance.now();
        quarvel.idle = false;
        resolve();
      };
      wake = done;
    });
    return promise;
  },

  ended(code) {
    quarvel.ended = code;
    quarvel.editing = false;
    quarvel.forms.scan(program.FS, kDisk);
    mirror.update(screenText());
    say(`The program has ended (exit status ${code}). Press a key or reload the page to start again.`);
    document.title = `${document.title.replace(/ · .*$/, '')} · ended`;
  },

  music(cmd, bytes) {
    quarvel.music.command(cmd, bytes);
  },
};

function say(words) {
  status.textContent = words;
}

// The page's title comes from the program's title screen: its welcome line.
function takeTitle() {
  iconDone = true;
  const title = screenText().rows[kTitleRow - 1].trim();
  if (title) {
    baseTitle = title;
    setTitle();
  }
}

let baseTitle = document.title;
function setTitle() {
  if (failed !== null) return;
  const sound = quarvel.music.context && quarvel.music.context.state === 'running';
  document.title = sound || quarvel.music.failed ? baseTitle : `${baseTitle} · press a key for sound`;
}

// Sound starts with a key or a tap; the hint goes only once the audio actually runs.
function soundOn() {
  quarvel.music.on().then(() => {
    const c = quarvel.music.context;
    if (c.onstatechange) return;
    c.onstatechange = () => {
      soundHint.hidden = c.state === 'running';
      setTitle();
    };
    c.onstatechange();
    // A browser without a sound device keeps the audio stopped: say so.
    setTimeout(() => {
      if (c.state !== 'running') soundHint.textContent = 'No sound: the browser has not started the audio (no sound device?).';
    }, 1500);
  }, (error) => {
    soundHint.textContent = `No sound: this browser could not start it (${error.message || error}).`;
    soundHint.hidden = false;
    setTitle();
  });
}

// Strings for the key call, in two buffers made once.
let keyBuffers = null;
function sendKey(code, key, mods) {
  if (!keyBuffers) keyBuffers = [program._malloc(64), program._malloc(64)];
  program.stringToUTF8(code, keyBuffers[0], 64);
  program.stringToUTF8(key, keyBuffers[1], 64);
  if (!program._page_key(keyBuffers[0], keyBuffers[1], mods, locks)) return false;
  ++quarvel.keysTaken;
  if (program._page_cursor() >= 0) quarvel.editing = true;
  if (wake) wake();
  return true;
}

let locks = 0;
function keyDown(e) {
  if (failed !== null) return;
  if (quarvel.ended !== null) {
    location.reload();
    return;
  }
  if (e.metaKey || e.isComposing || !program) return;
  // Ctrl+V and Shift+Insert paste: the browser pastes into the paste box, whose
  // paste event types the text (below); the keys come back to the screen then.
  if ((e.ctrlKey && !e.altKey && (e.key === 'v' || e.key === 'V')) || (e.shiftKey && e.key === 'Insert')) {
    if (e.currentTarget === screen) pasteBox.focus();
    return;
  }
  // A lone Alt would open the browser's menu bar (Firefox), which takes the next keys.
  if (e.key === 'Alt') {
    e.preventDefault();
    return;
  }
  // Ctrl+M, a key the program never uses: the keys leave the screen for the page.
  if (e.ctrlKey && !e.altKey && !e.shiftKey && (e.key === 'm' || e.key === 'M')) {
    e.preventDefault();
    leaveScreen();
    return;
  }
  soundOn();
  const altGraph = e.getModifierState('AltGraph');
  const mods = (e.shiftKey ? 1 : 0) | (e.altKey && !altGraph ? 2 : 0) | (e.ctrlKey && !altGraph ? 4 : 0);
  locks = (e.getModifierState('ScrollLock') ? 0x10 : 0) | (e.getModifierState('NumLock') ? 0x20 : 0) |
      (e.getModifierState('CapsLock') ? 0x40 : 0);
  if (sendKey(e.code, e.key, mods)) e.preventDefault();
}

function keyUp(e) {
  if (e.key === 'Alt') e.preventDefault();
}

// Text from a device's own keyboard: each character a key, as typed.
function typeText(text) {
  soundOn();
  for (const ch of text) {
    if (ch === '\n') sendKey('Enter', 'Enter', 0);
    else sendKey('', ch, 0);
  }
}

// Pasted text types into fields only: the program drops the rest of a paste at a
// question, a menu or the check boxes.
function paste(e) {
  e.preventDefault();
  const text = e.clipboardData.getData('text/plain');
  if (!program || failed !== null || quarvel.ended !== null || !text) return;
  const size = text.length * 3 + 1;
  const at = program._malloc(size);
  program.stringToUTF8(text, at, size);
  program._page_paste(at);
  program._free(at);
  if (wake) wake();
}

// The first of the page's own controls after the screen.
function leaveScreen() {
  const next = [...document.querySelectorAll('aside button:not([disabled]), aside summary, aside a')]
      .find((el) => el.offsetParent !== null);
  if (next) next.focus();
}

screen.addEventListener('keydown', keyDown);
screen.addEventListener('keyup', keyUp);
screen.addEventListener('paste', paste);
const pasteBox = document.getElementById('paste-box');
pasteBox.addEventListener('paste', (e) => {
  paste(e);
  screen.focus();
});
// An empty clipboard pastes nothing: the keys come back anyway.
pasteBox.addEventListener('keyup', () => screen.focus());
const focusWords = 'Keys go to the screen · Ctrl+M leaves it';
const blurWords = 'Click the screen or Tab to it to type';
function showHint(focused) {
  hint.textContent = focused ? focusWords : blurWords;
  hint.classList.toggle('lost', !focused);
  hint.hidden = false;
}
screen.addEventListener('focus', () => showHint(true));
screen.addEventListener('blur', () => showHint(false));
hint.addEventListener('click', () => screen.focus());
screen.addEventListener('mousedown', () => screen.focus());
window.addEventListener('resize', layout);
window.addEventListener('keydown', (e) => {
  // Alt stays the program's even while the page's own controls have the keys.
  if (e.key === 'Alt') e.preventDefault();
});
window.addEventListener('keyup', keyUp);

// Leaving with a half-typed form or forms not yet downloaded asks first.
window.addEventListener('beforeunload', (e) => {
  if (failed !== null) return;
  if (!quarvel.forms.unsent.size && !(quarvel.editing && quarvel.ended === null)) return;
  e.preventDefault();
  e.returnValue = '';
});

screen.focus();
showHint(document.activeElement === screen);
setTitle();

// What the page says about a save, and whether the browser keeps it.
const storageHint = document.getElementById('storage-hint');
storageHint.hidden = !quarvel.forms.keeps;
quarvel.forms.onSaved = (name, bytes, kept) => {
  quarvel.saved.push({name, bytes});
  quarvel.editing = false;
  say(kept ? `${name} saved: download it from the list, or all forms as one zip.`
           : `${name} saved, but this browser would not keep it (its storage is full or off): ` +
             'download it before you leave.');
  if (!kept) storageHint.hidden = true;
};
quarvel.music.listen((m) => {
  if (m.error) {
    soundHint.textContent = 'No sound: the music player could not start.';
    soundHint.hidden = false;
  }
});

if (failed === null && location.protocol !== 'file:' && 'serviceWorker' in navigator) {
  navigator.serviceWorker.register('service-worker.js').catch(() => {});
}

quarvel.ready = failed !== null ? Promise.reject(new Error(failed)) : createQuarvel({
  page,
  print: (text) => console.log(text),
  printErr: (text) => console.warn(text),
  onAbort: (what) => startFailed(String(what).replace(/^Aborted\(([^]*)\)$/, '$1').slice(0, 200)),
  preRun: [
    (m) => {
      program = m;  // the program starts before the promise below resolves
      for (let b = 0; b < 256; ++b) unicode.push(String.fromCodePoint(m._page_unicode(b)));
      quarvel.forms.toUnicode = (b) => unicode[b];
      m.FS.mkdir(kDisk);
      m.FS.chdir(kDisk);
      quarvel.forms.restore(m.FS, kDisk);
      quarvel.forms.show();
    },
  ],
}).then((m) => {
  quarvel.program = m;
}, (error) => {
  startFailed(error.message || String(error));
  throw error;
});
quarvel.ready.catch(() => {});
