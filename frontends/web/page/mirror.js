// The screen as text for screen readers: the 25 rows (code page 437 as Unicode) in a
// block they can read, and a polite announcement of what moved: the field the cursor
// is in and where, the menu line lit up, a question, or a new screen's first lines.
// It follows the screen at the program's waits, never frame by frame.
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
    const newScreen = changed > 8;
    if (cursor >= 0) {
      const row = Math.floor(cursor / 80), column = cursor % 80;
      const sameField = !newScreen && this.cursor >= 0 && Math.floor(this.cursor / 80) === row;
      if (sameField) return '';
      return `${plain(segment(rows[row], column))}. Row ${row + 1}, column ${column + 1}.`;
    }
    if (newScreen) {
      // Its first two lines of words.
      return rows.map(plain).filter((r) => (r.match(/[A-Za-z]/g) || []).length >= 8).slice(0, 2).join('. ');
    }
    // A menu bar moves: the words on the coloured background that has come to a line.
    if (!this.attributes) return '';
    const moved = [];
    for (let i = 0; i < rows.length; ++i) {
      if (barCells(attributes[i]).length > barCells(this.attributes[i]).length) {
        moved.push(plain(barCells(attributes[i]).map((c) => rows[i][c]).join('')));
      }
    }
    if (moved.some((w) => w)) return moved.filter((w) => w).join('. ');
    // Else the lines written anew: a question, a message; not a spinner's turn.
    const anew = rows.filter((r, i) => [...r].filter((c, k) => c !== this.rows[i][k]).length > 2);
    return anew.map(plain).filter((w) => w).join('. ');
  },
};

// The cells of a row on a background other than black.
function barCells(attributes) {
  return attributes.map((a, c) => ((a >> 4) & 7 ? c : -1)).filter((c) => c >= 0);
}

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
