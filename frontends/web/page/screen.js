// The screen, before anything else loads: the canvas, its size, the DOS prompt the
// program was started from (prompt.png, drawn by the VGA renderer when the site is
// built; the program fades the same cells out), and the page's plain-words message
// when it cannot start. Old browsers run it too, so that they can say why not.
'use strict';

const kWidth = 720, kHeight = 400;  // the VGA text screen, shown as 4:3

const screen = document.getElementById('screen');
// The program draws into a 720x400 canvas; the one on the page shows it sharp at any
// size: each pixel repeated a whole number of times to at least the shown size, then
// smoothed down to it, so every scan line has the same weight.
const vga = document.createElement('canvas');
vga.width = kWidth;
vga.height = kHeight;
// Read back by tests; kept in memory rather than on the graphics card.
const vgaContext = vga.getContext('2d', {willReadFrequently: true});
const screenContext = screen.getContext('2d', {alpha: false});
let firstFrame = null;  // ms after navigation

// The largest 4:3 box the monitor's area holds.
function layout() {
  var monitor = screen.parentElement;
  var box = monitor.getBoundingClientRect();
  var style = getComputedStyle(monitor);
  var height = box.height - parseFloat(style.paddingBottom);
  var ratio = window.devicePixelRatio || 1;
  var w = Math.min(box.width, (height * 4) / 3);
  w = Math.max(160, Math.floor(w));
  var h = Math.round((w * 3) / 4);
  screen.style.width = w + 'px';
  screen.style.height = h + 'px';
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
  requestAnimationFrame(function () {
    showing = false;
    screenContext.imageSmoothingEnabled = false;
    screenContext.drawImage(vga, 0, 0, screen.width, screen.height);
  });
}

// Says on the page why it cannot go on, once, and stops taking keys.
let failed = null;
function fail(words) {
  if (failed !== null) return;
  failed = words;
  var p = document.getElementById('problem');
  p.textContent = words;
  p.hidden = false;
  document.title = document.title.replace(/ · .*$/, '') + ' · cannot start';
}

function startFailed(detail) {
  if (location.protocol === 'file:') {
    fail('This page has to come from a web server: opened as a file, the browser keeps it from ' +
         'loading the program. Serve the folder (for example: make serve) and open http://127.0.0.1:8080/.');
  } else {
    fail('The program could not be loaded (' + detail + '). Reload the page; if this stays, the site ' +
         'is incomplete or damaged.');
  }
}

(function () {
  // A browser without WebAssembly, or too old for the page's scripts, says so.
  var modern = typeof WebAssembly === 'object' && typeof Promise === 'function' &&
      typeof Map === 'function' && 'noModule' in document.createElement('script');
  if (!modern) {
    fail('This browser is too old for the application center: it needs WebAssembly. ' +
         'Use a current Firefox, Chrome, Edge or Safari.');
    return;
  }
  window.addEventListener('error', function (e) {
    if (e.target && e.target.tagName === 'SCRIPT') {
      startFailed(e.target.getAttribute('src') + ' is missing');
    } else if (e.error instanceof SyntaxError && !window.quarvel) {
      // A script this browser cannot read: the page's own never got to run.
      fail('This browser is too old for the application center\'s scripts. ' +
           'Use a current Firefox, Chrome, Edge or Safari.');
    }
  }, true);
  layout();
  var prompt = new Image();
  prompt.onload = function () {
    if (firstFrame !== null) return;  // the program drew first
    vgaContext.drawImage(prompt, 0, 0);
    firstFrame = performance.now();
    show();
  };
  prompt.src = 'prompt.png';
})();
