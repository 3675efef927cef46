// The forms the program saves. It writes them to its disk (a folder in the page's
// memory) as on a PC; each one that appears or changes there is offered as a
// download with its exact bytes, kept in the page's storage for the next visit
// (and put back on the disk then), listed beside the screen, and packed with the
// others into one zip named after the applicant's handle.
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
    this.files = this.load();  // name -> {bytes, saved}
    this.seen = new Map();     // name -> mtime on the disk
    this.lastSaved = null;
    this.onSaved = null;       // (name, bytes) for tests and the benchmark
    zipButton.addEventListener('click', () => this.downloadZip());
    this.show();
  }

  load() {
    const files = new Map();
    try {
      const stored = JSON.parse(localStorage.getItem(kStorageKey) || '{}');
      for (const [name, f] of Object.entries(stored)) files.set(name, {bytes: fromBase64(f.bytes), saved: f.saved});
    } catch (e) {
      // Storage that is off or spoilt holds no forms.
    }
    return files;
  }

  store() {
    const out = {};
    for (const [name, f] of this.files) out[name] = {bytes: toBase64(f.bytes), saved: f.saved};
    try {
      localStorage.setItem(kStorageKey, JSON.stringify(out));
    } catch (e) {
      console.warn('the forms could not be kept in this browser: download them');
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
      this.store();
      this.show();
      download(name, bytes);
      if (this.onSaved) this.onSaved(name, bytes);
    }
  }

  show() {
    this.list.replaceChildren();
    const names = [...this.files.keys()].sort();
    for (const name of names) {
      const item = document.createElement('li');
      const button = document.createElement('button');
      button.textContent = name;
      button.title = `Download ${name} again`;
      button.addEventListener('click', () => download(name, this.files.get(name).bytes));
      item.append(button);
      this.list.append(item);
    }
    this.zipButton.disabled = names.length === 0;
    this.zipButton.textContent = names.length ? `Download ${this.zipName()}` : 'No forms saved yet';
  }

  // The handle typed into the last saved form, as a file name.
  zipName() {
    const name = this.lastSaved && this.files.has(this.lastSaved) ? this.lastSaved : [...this.files.keys()].pop();
    const handle = name ? aliasOf(this.files.get(name).bytes) : '';
    return `${handle || 'YOURHANDLE'}.zip`;
  }

  zip() {
    const entries = {};
    for (const [name, f] of this.files) entries[name] = [f.bytes, {mtime: new Date(f.saved)}];
    return fflate.zipSync(entries, {level: 9});
  }

  downloadZip() {
    download(this.zipName(), this.zip());
  }
}

// The Alias field of a saved form, in the characters a file name may hold.
function aliasOf(bytes) {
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
    if (b === kPlaceholder) alias += ' ';
    else if (/[A-Za-z0-9_.\- ]/.test(String.fromCharCode(b))) alias += String.fromCharCode(b);
    else alias += '_';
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
