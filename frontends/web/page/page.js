// The page around the program (quarvel.js): the screen, the keys, the clock, the
// music and the saved forms. The program's front end (page.cpp) calls the
// functions of `page` below; everything a test or the benchmark reads is in
// window.quarvel.
'use strict';

const kWidth = 720, kHeight = 400;  // the VGA text screen, shown as 4:3
const kDisk = '/disk';               // where the program saves its forms
const kRate = 49716;                 // the chip's rate, which the player makes
const kTitleRow = 21;                // the title screen's welcome line: the page's title

const screen = document.getElementById('screen');
const hint = document.getElementById('focus-hint');
const soundHint = document.getElementById('sound-hint');
const status = document.getElementById('status');

// The program draws into a 720x400 canvas; the one on the page shows it sharp at any
// size: each pixel repeated a whole number of times to at least the shown size, then
// smoothed down to it, so every scan line has the same weight.
const vga = document.createElement('canvas');
vga.width = kWidth;
vga.height = kHeight;
// Read back by tests; kept in memory rather than on the graphics card.
const vgaContext = vga.getContext('2d', {willReadFrequently: true});
const screenContext = screen.getContext('2d', {alpha: false});

function layout() {
  const box = screen.parentElement.getBoundingClientRect();
  const ratio = window.devicePixelRatio || 1;
  let w = Math.min(box.width, (box.height * 4) / 3);
  w = Math.max(160, Math.floor(w));
  const h = Math.round((w * 3) / 4);
  screen.style.width = `${w}px`;
  screen.style.height = `${h}px`;
  screen.width = kWidth * Math.max(1, Math.ceil((w * ratio) / kWidth));
  screen.height = kHeight * Math.max(1, Math.ceil((h * ratio) / kHeight));
  show();
}

// The shown canvas follows at the display's next frame: frames the program draws
// faster than the display refreshes cost one copy.
let showing = false;
function show() {
  if (showing) return;
  showing = true;
  requestAnimationFrame(() => {
    showing = false;
    screenContext.imageSmoothingEnabled = false;
    screenContext.drawImage(vga, 0, 0, screen.width, screen.height);
  });
}

const quarvel = {
  vga,               // the program's pixels
  draws: [],         // {at, took, paletteLoad, cursorOn} for every frame drawn (the last 4000)
  firstFrame: null,  // ms after navigation
  idle: false,       // the program waits for a key alone (no deadline)
  keysWaiting: () => !!program._page_keys_waiting(),  // keys the program has not taken yet
  keysTaken: 0,
  busy: [],          // ms the program ran between two waits (the last 4000)
  ended: null,       // the exit status once the program has ended
  saved: [],         // {name, bytes} of each form saved in this visit
  music: new Music('quarvel-player.wasm', 'worklet.js', kRate),
  forms: new Forms(document.getElementById('forms'), document.getElementById('zip')),
  ready: null,       // resolves once the program runs
};
window.quarvel = quarvel;
quarvel.forms.onSaved = (name, bytes) => quarvel.saved.push({name, bytes});

let wake = null;  // ends the program's current sleep
let woke = null;  // when it last ended
let program = null;
let iconDone = false;

const page = {
  draw(pixels, width, height, paletteLoad, cursorOn) {
    const at = performance.now();
    // The pixels are a view of the program's memory; putImageData copies them.
    vgaContext.putImageData(new ImageData(pixels, width, height), 0, 0);
    show();
    if (quarvel.firstFrame === null) quarvel.firstFrame = at;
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
    if (!iconDone && ms >= 50 && quarvel.draws.some((d) => d.paletteLoad)) takeIcon();
    return new Promise((resolve) => {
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
  },

  ended(code) {
    quarvel.ended = code;
    quarvel.forms.scan(program.FS, kDisk);
    status.textContent = `The program has ended (exit status ${code}). Press a key or reload the page to start again.`;
    document.title = `${document.title.replace(/ · .*$/, '')} · ended`;
  },

  music(cmd, bytes) {
    quarvel.music.command(cmd, bytes);
  },
};

// The page's icon and title come from the program's title screen: the logo's Q and
// the welcome line.
function takeIcon() {
  iconDone = true;
  const icon = document.createElement('canvas');
  icon.width = icon.height = 64;
  const c = icon.getContext('2d');
  c.imageSmoothingEnabled = false;
  // The Q: columns 6 to 15, rows 4 to 13, 9x16 pixels a cell.
  c.drawImage(vga, 5 * 9, 3 * 16, 10 * 9, 10 * 16, 14, 0, 36, 64);
  document.getElementById('icon').href = icon.toDataURL('image/png');
  const title = rowText(kTitleRow);
  if (title) {
    baseTitle = title;
    setTitle();
  }
}

let baseTitle = document.title;
function setTitle() {
  document.title = quarvel.music.context ? baseTitle : `${baseTitle} · press a key for sound`;
}

// A row of the screen as text, from the program's own cells.
function rowText(row) {
  const at = program._page_row_text(row);
  return at ? program.UTF8ToString(at).trim() : '';
}

// Strings for the key call, in two buffers made once.
let keyBuffers = null;
function keyDown(e) {
  if (quarvel.ended !== null) {
    location.reload();
    return;
  }
  if (e.metaKey || e.isComposing || !program) return;
  quarvel.music.on().then(() => {
    soundHint.hidden = true;
    setTitle();
  });
  const altGraph = e.getModifierState('AltGraph');
  const mods = (e.shiftKey ? 1 : 0) | (e.altKey && !altGraph ? 2 : 0) | (e.ctrlKey && !altGraph ? 4 : 0);
  const locks = (e.getModifierState('ScrollLock') ? 0x10 : 0) | (e.getModifierState('NumLock') ? 0x20 : 0) |
      (e.getModifierState('CapsLock') ? 0x40 : 0);
  if (!keyBuffers) keyBuffers = [program._malloc(64), program._malloc(64)];
  program.stringToUTF8(e.code, keyBuffers[0], 64);
  program.stringToUTF8(e.key, keyBuffers[1], 64);
  if (!program._page_key(keyBuffers[0], keyBuffers[1], mods, locks)) return;
  e.preventDefault();
  ++quarvel.keysTaken;
  if (wake) wake();
}

screen.addEventListener('keydown', keyDown);
screen.addEventListener('focus', () => (hint.hidden = true));
screen.addEventListener('blur', () => (hint.hidden = false));
hint.addEventListener('click', () => screen.focus());
screen.addEventListener('mousedown', () => screen.focus());
window.addEventListener('resize', layout);
layout();
screen.focus();
hint.hidden = document.activeElement === screen;
setTitle();

quarvel.ready = createQuarvel({
  page,
  print: (text) => console.log(text),
  printErr: (text) => console.warn(text),
  preRun: [
    (m) => {
      program = m;  // the program starts before the promise below resolves
      m.FS.mkdir(kDisk);
      m.FS.chdir(kDisk);
      quarvel.forms.restore(m.FS, kDisk);
    },
  ],
}).then((m) => {
  quarvel.program = m;
});
