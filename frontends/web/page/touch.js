// Phones and tablets: a row of the PC keys the program uses, and a text box that
// brings up the device's own keyboard for text (typed into the program in code page
// 437, as on a desktop). The screen takes the largest 4:3 box the rest of the
// viewport leaves, with the keys under it (upright) or beside it (sideways).
'use strict';

const kTouchKeys = [
  ['Esc', 'Escape', 'Escape'], ['Tab', 'Tab', 'Tab'], ['⇧Tab', 'Tab', 'Tab', 1], ['Enter', 'Enter', 'Enter'],
  ['⌫', 'Backspace', 'Backspace', 0, 'Backspace'], ['Del', 'Delete', 'Delete'], ['Ins', 'Insert', 'Insert'],
  ['↑', 'ArrowUp', 'ArrowUp', 0, 'Up'], ['↓', 'ArrowDown', 'ArrowDown', 0, 'Down'],
  ['←', 'ArrowLeft', 'ArrowLeft', 0, 'Left'], ['→', 'ArrowRight', 'ArrowRight', 0, 'Right'],
  ['PgUp', 'PageUp', 'PageUp', 0, 'Page Up'], ['PgDn', 'PageDown', 'PageDown', 0, 'Page Down'],
  ...Array.from({length: 10}, (_, i) => [`F${i + 1}`, `F${i + 1}`, `F${i + 1}`]),
];

const touchKeys = document.getElementById('touch-keys');
const textInput = document.getElementById('text-input');
const touchDevice = window.matchMedia('(pointer: coarse)').matches || navigator.maxTouchPoints > 0;

if (touchDevice) {
  document.body.classList.add('touch');
  touchKeys.hidden = false;
  for (const [label, code, key, shift, name] of kTouchKeys) {
    const b = document.createElement('button');
    b.type = 'button';
    b.textContent = label;
    b.setAttribute('aria-label', name || (shift ? 'Shift Tab' : label));
    // The text box keeps the focus, so the device's keyboard stays up.
    b.addEventListener('mousedown', (e) => e.preventDefault());
    b.addEventListener('click', () => {
      if (failed !== null || !program) return;
      if (quarvel.ended !== null) {
        location.reload();
        return;
      }
      soundOn();
      sendKey(code, key, shift ? 1 : 0);
    });
    document.getElementById(label[0] === 'F' ? 'f-keys' : 'key-row').append(b);
  }
  // A tap on the screen brings up the keyboard.
  screen.addEventListener('click', () => textInput.focus());
  screen.tabIndex = -1;
  textInput.addEventListener('keydown', keyDown);
  textInput.addEventListener('keyup', keyUp);
  // What the keyboard types arrives as input; it goes to the program and the box stays empty.
  textInput.addEventListener('input', (e) => {
    if (e.isComposing) return;
    typeText(textInput.value);
    textInput.value = '';
  });
  textInput.addEventListener('compositionend', () => {
    typeText(textInput.value);
    textInput.value = '';
  });
  // Backspace on an empty box comes only as a request to delete.
  textInput.addEventListener('beforeinput', (e) => {
    if (e.inputType === 'deleteContentBackward' && !textInput.value) {
      e.preventDefault();
      if (program) sendKey('Backspace', 'Backspace', 0);
    } else if (e.inputType === 'insertLineBreak') {
      e.preventDefault();
      if (program) sendKey('Enter', 'Enter', 0);
    }
  });
  textInput.addEventListener('paste', paste);
}

// The monitor's box: the viewport less the keys, under the screen when upright,
// beside it when sideways.
function touchLayout() {
  if (!touchDevice) return;
  // The width without a scroll bar's, which a desktop browser takes from the page.
  const viewportWidth = document.documentElement.clientWidth;
  const sideways = viewportWidth > window.innerHeight;
  document.body.classList.toggle('sideways', sideways);
  const monitor = screen.parentElement;
  const keys = touchKeys.getBoundingClientRect();
  const width = sideways ? Math.max(160, viewportWidth - keys.width - 14) : viewportWidth - 8;
  const height = Math.max(120, window.innerHeight - (sideways ? 0 : keys.height + 14) - 8);
  monitor.style.width = `${width}px`;
  monitor.style.height = `${Math.min(height, Math.floor((width * 3) / 4))}px`;
}
touchLayout();
layout();
window.addEventListener('resize', touchLayout, true);
