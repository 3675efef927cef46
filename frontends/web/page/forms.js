// The forms the program saves. It writes them to its disk (a folder in the page's
// memory) as on a PC; each one that appears or changes there is kept in the page's
// storage for the next visit (and put back on the disk then) and listed beside the
// screen, for downloading one by one or packed into one zip named after the
// applicant's handle. Nothing downloads by itself: a download panel would take the
// keyboard from the program.
'use strict';

const kStorageKey = 'quarvel.forms';
// A saved form holds screen rows 4 to 21 with colour sequences between the cells;
// the handle is field 1 of every form, "Alias", 30 cells from column 49 of row 6.
const kFirstRow = 4, kAliasRow = 6, kAliasColumn = 49, kAliasLength = 30;
const kPlaceholder = 0xfa;

class Forms {
  constructor(list, zipButton) {
    this.list = list;
    this.zipButton = zipButton;
    this.keeps = storageWorks();
    this.files = this.load();  // name -> {bytes, saved}
    this.seen = new Map();     // name -> mtime on the disk
    this.unsent = new Set();   // saved in this visit, not downloaded since
    this.lastSaved = null;
    this.toUnicode = null;     // code page 437 to Unicode, once the program runs
    this.onSaved = null;       // (name, bytes): the page's status line; tests and the benchmark
    this.onStoreFailed = null;
    this.onChange = [];        // () after every change of the list
    zipButton.addEventListener('click', () => this.downloadZip());
    this.show();
  }

  load() {
    const files = new Map();
    if (!this.keeps) return files;
    try {
      const stored = JSON.parse(localStorage.getItem(kStorageKey) || '{}');
      for (const [name, f] of Object.entries(stored)) files.set(name, {bytes: fromBase64(f.bytes), saved: f.saved});
    } catch (e) {
      // Storage that is off or spoilt holds no forms.
    }
    return files;
  }

  // False when the browser would not keep them (storage off or full).
  store() {
    if (!this.keeps) return false;
    const out = {};
    for (const [name, f] of this.files) out[name] = {bytes: toBase64(f.bytes), saved: f.saved};
    try {
      localStorage.setItem(kStorageKey, JSON.stringify(out));
      return true;
    } catch (e) {
      return false;
    }
  }

  // Puts the kept forms back on the program's disk before it starts.
  restore(fs, dir) {
    for (const [name, f] of this.files) fs.writeFile(`${dir}/${name}`, f.bytes);
    this.scan(fs, dir, false);
  }

  // Looks at the disk for forms saved since the last look. The writer saves under a
  // temporary dot-name and renames, so a name appears only complete.
  scan(fs, dir, offer = true) {
    for (const name of fs.readdir(dir)) {
      if (name.startsWith('.')) continue;
      const path = `${dir}/${name}`;
      const st = fs.stat(path);
      if (!fs.isFile(st.mode)) continue;
      const stamp = `${st.mtime.getTime()}:${st.size}:${st.ino}`;
      if (this.seen.get(name) === stamp) continue;
      this.seen.set(name, stamp);
      if (!offer) continue;
      const bytes = fs.readFile(path);
      this.files.set(name, {bytes, saved: Date.now()});
      this.lastSaved = name;
      this.unsent.add(name);
      const kept = this.store();
      this.show();
      if (this.onSaved) this.onSaved(name, bytes, kept);
    }
  }

  download(name) {
    download(name, this.files.get(name).bytes);
    this.unsent.delete(name);
  }

  show() {
    this.list.replaceChildren();
    const names = [...this.files.keys()].sort();
    for (const name of names) {
      const item = document.createElement('li');
      const button = document.createElement('button');
      button.textContent = name;
      button.title = `Download ${name} again`;
      button.addEventListener('click', () => this.download(name));
      item.append(button);
      this.list.append(item);
    }
    this.zipButton.disabled = names.length === 0;
    this.zipButton.textContent = names.length ? `Download ${this.zipName()}` : 'No forms saved yet';
    for (const f of this.onChange) f();
  }

  // The handle typed into the last saved form, as a file name.
  zipName() {
    const name = this.lastSaved && this.files.has(this.lastSaved) ? this.lastSaved : [...this.files.keys()].pop();
    const handle = name ? aliasOf(this.files.get(name).bytes, this.toUnicode) : '';
    return `${handle || 'YOURHANDLE'}.zip`;
  }

  zip() {
    const entries = {};
    for (const [name, f] of this.files) entries[name] = [f.bytes, {mtime: new Date(f.saved)}];
    return fflate.zipSync(entries, {level: 9});
  }

  downloadZip() {
    download(this.zipName(), this.zip());
    this.unsent.clear();
  }
}

function storageWorks() {
  try {
    localStorage.setItem('quarvel.probe', '1');
    localStorage.removeItem('quarvel.probe');
    return true;
  } catch (e) {
    return false;
  }
}

// The Alias field of a saved form, in the characters a file name may hold: letters
// with accents become their plain letter (é, ë: e), anything else outside ASCII's
// letters and digits an underscore. `toUnicode` maps code page 437 to Unicode.
function aliasOf(bytes, toUnicode) {
  const cells = [];
  for (let i = 0; i < bytes.length; ++i) {
    if (bytes[i] === 0x1b) {
      while (i < bytes.length && bytes[i] !== 0x6d) ++i;  // up to the 'm'
      continue;
    }
    cells.push(bytes[i]);
  }
  const start = (kAliasRow - kFirstRow) * 80 + kAliasColumn - 1;
  let alias = '';
  for (const b of cells.slice(start, start + kAliasLength)) {
    if (b === kPlaceholder) {
      alias += ' ';
      continue;
    }
    const c = b < 0x80 ? String.fromCharCode(b) : toUnicode ? toUnicode(b) : '_';
    const plain = c.normalize('NFD').replace(/[\u0300-\u036f]/g, '').replace('ß', 'ss');
    alias += /^[A-Za-z0-9_.\- ]+$/.test(plain) ? plain : '_';
  }
  return alias.trim().replace(/\s+/g, '_').replace(/^\.+/, '');
}

function download(name, bytes) {
  const url = URL.createObjectURL(new Blob([bytes], {type: 'application/octet-stream'}));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

function toBase64(bytes) {
  let s = '';
  for (const b of bytes) s += String.fromCharCode(b);
  return btoa(s);
}

function fromBase64(text) {
  const s = atob(text);
  const bytes = new Uint8Array(s.length);
  for (let i = 0; i < s.length; ++i) bytes[i] = s.charCodeAt(i);
  return bytes;
}
