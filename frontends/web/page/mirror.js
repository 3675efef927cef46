// The screen as text for screen readers: the 25 rows (code page 437 as Unicode) in a
// block they can read, and a polite announcement of what moved: the field the cursor
// is in and where, the menu line lit up, or a new screen's first line. It follows the
// screen each time the program waits for a key, never frame by frame.
'use strict';

const mirror = {
  rowsBox: document.getElementById('mirror-rows'),
  sayBox: document.getElementById('mirror-say'),
  rows: null,
  attributes: null,
  cursor: -1,
  said: '',

  update({rows, attributes, cursor}) {
    const text = rows.map((r) => r.trimEnd()).join('\n');
    if (text !== this.rowsBox.textContent) this.rowsBox.textContent = text;
    const words = this.news(rows, attributes, cursor);
    this.rows = rows;
    this.attributes = attributes;
    this.cursor = cursor;
    if (words && words !== this.said) this.sayBox.textContent = this.said = words;
  },

  news(rows, attributes, cursor) {
    const changed = this.rows ? rows.filter((r, i) => r !== this.rows[i]).length : rows.length;
    const newScreen = changed > 4;
    if (cursor >= 0) {
      const row = Math.floor(cursor / 80), column = cursor % 80;
      const sameField = !newScreen && this.cursor >= 0 && Math.floor(this.cursor / 80) === row;
      if (sameField) return '';
      return `${plain(segment(rows[row], column))}. Row ${row + 1}, column ${column + 1}.`;
    }
    const lit = litRows(rows, attributes);
    if (newScreen) {
      const first = rows.map(plain).find((r) => r);
      return [first, ...lit.map((i) => plain(rows[i]))].filter((w, i, all) => w && all.indexOf(w) === i).join('. ');
    }
    // A menu bar moves: the line whose colours changed and now stands out.
    const moved = lit.filter((i) => this.attributes && attributes[i].some((a, c) => a !== this.attributes[i][c]));
    return moved.map((i) => plain(rows[i])).join('. ');
  },
};

// The part of a row between the frame's lines around `column`: the field there and
// its label, without the other column's.
function segment(row, column) {
  const frame = /[\u2502\u2503\u2551\u258c\u2590\u2588]/;
  let from = column, to = column;
  while (from > 0 && !frame.test(row[from - 1])) --from;
  while (to < row.length && !frame.test(row[to])) ++to;
  return row.slice(from, to);
}

// A row as words: no frame lines, no field dots, single spaces.
function plain(row) {
  return row.replace(/[\u2500-\u259f·]/g, ' ').replace(/\s+/g, ' ').trim();
}

// Rows whose text stands on another background than most of the screen's text: a
// lit menu line.
function litRows(rows, attributes) {
  const count = new Map();
  const backgroundOf = (i) => {
    const seen = new Map();
    for (let c = 0; c < 80; ++c) {
      if (rows[i][c] === ' ') continue;
      const b = (attributes[i][c] >> 4) & 7;
      seen.set(b, (seen.get(b) || 0) + 1);
    }
    let best = -1, n = 0;
    for (const [b, k] of seen) if (k > n) [best, n] = [b, k];
    return best;
  };
  const backgrounds = rows.map((_, i) => backgroundOf(i));
  for (const b of backgrounds) if (b >= 0) count.set(b, (count.get(b) || 0) + 1);
  let common = -1, most = 0;
  for (const [b, k] of count) if (k > most) [common, most] = [b, k];
  return backgrounds.map((b, i) => (b >= 0 && b !== common && (count.get(b) || 0) <= 2 ? i : -1)).filter((i) => i >= 0);
}
