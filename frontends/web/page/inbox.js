// "Send to the group": where the site has an inbox address (config.json beside the
// page, which `make web INBOX_URL=...` writes and a host may edit), the saved forms go
// to the group's quarvel-inbox in one request, with the handle typed into the Alias
// field, and the page shows the receipt number. The forms stay in the browser and the
// zip download stays whatever happens; a failure is said in plain words.
'use strict';

(() => {
  const kSentKey = 'quarvel.sent';
  // The Alias field: row 6, columns 49 to 78 of the screen; a form file starts at row 4.
  const kAliasCell = (6 - 4) * 80 + 48, kAliasLength = 30, kPlaceholder = 0xfa;
  const kTimeoutMs = 20000;

  const quarvel = window.quarvel;
  const forms = quarvel.forms;
  const state = quarvel.inbox = {address: null, result: null};

  async function address() {
    try {
      const r = await fetch('config.json', {cache: 'no-store'});
      if (!r.ok) return null;
      const config = await r.json();
      return typeof config.inbox === 'string' && config.inbox.trim() ? config.inbox.trim().replace(/\/+$/, '') : null;
    } catch (e) {
      return null;  // no config, or not JSON: the page is as without an inbox
    }
  }

  // The handle as typed into the last saved form's Alias field.
  function handle() {
    const names = [...forms.files.keys()];
    const name = forms.lastSaved && forms.files.has(forms.lastSaved) ? forms.lastSaved : names.pop();
    if (!name) return '';
    const bytes = forms.files.get(name).bytes, cells = [];
    for (let i = 0; i < bytes.length && cells.length < kAliasCell + kAliasLength; ++i) {
      if (bytes[i] === 0x1b) {
        while (i < bytes.length && bytes[i] !== 0x6d) ++i;  // a colour, up to its 'm'
        continue;
      }
      cells.push(bytes[i]);
    }
    let text = '';
    for (const b of cells.slice(kAliasCell)) {
      if (b === kPlaceholder) text += ' ';
      else if (b >= 0x20 && b < 0x7f) text += String.fromCharCode(b);
      else text += forms.toUnicode ? forms.toUnicode(b) : '?';
    }
    return text.trim();
  }

  // Which forms, saved when: a send covers exactly these.
  function signature() {
    return JSON.stringify([...forms.files].map(([name, f]) => [name, f.saved]).sort());
  }

  function sent() {
    try {
      const s = JSON.parse(localStorage.getItem(kSentKey) || 'null');
      return s && s.signature === signature() ? s.receipt : null;
    } catch (e) {
      return null;
    }
  }

  function build(slot) {
    const button = document.createElement('button');
    button.id = 'send-button';
    const status = document.createElement('p');
    status.id = 'send-status';
    status.setAttribute('role', 'status');
    slot.append(button, status);

    const show = () => {
      const receipt = sent();
      button.disabled = forms.files.size === 0 || receipt !== null || button.dataset.busy === '1';
      button.textContent = receipt !== null ? 'Sent to the group' : 'Send to the group';
      if (receipt !== null && !status.textContent) status.textContent = `Sent. Your receipt number is ${receipt}.`;
    };
    if (Array.isArray(forms.onChange)) {
      forms.onChange.push(() => {
        status.textContent = '';
        show();
      });
    } else {
      const original = forms.show.bind(forms);
      forms.show = () => {
        original();
        status.textContent = '';
        show();
      };
    }
    button.addEventListener('click', () => send(button, status, show));
    show();
  }

  async function send(button, status, show) {
    const who = handle();
    if (!who) {
      status.textContent = 'Type your handle into the Alias field of a form and save it, then send.';
      return;
    }
    const body = new FormData();
    body.append('handle', who);
    for (const [name, f] of forms.files) body.append('form', new Blob([f.bytes]), name);
    const stamp = signature();
    button.dataset.busy = '1';
    show();
    status.textContent = 'Sending…';
    const abort = new AbortController();
    const timer = setTimeout(() => abort.abort(), kTimeoutMs);
    let result;
    try {
      const r = await fetch(`${state.address}/applications`, {method: 'POST', body, signal: abort.signal});
      const text = (await r.text()).trim();
      if (r.status === 201) {
        result = {ok: true, receipt: text};
      } else {
        const wait = r.headers.get('Retry-After');
        result = {ok: false, status: r.status, reason: text || `the inbox answered ${r.status}`};
        if (r.status === 429 && wait) result.reason += ` (try again in ${wait} seconds)`;
      }
    } catch (e) {
      result = {ok: false, status: 0,
                reason: !navigator.onLine ? 'this browser is offline'
                      : abort.signal.aborted ? 'the group\'s inbox did not answer in time'
                      : 'the group\'s inbox could not be reached (the server may be down)'};
    } finally {
      clearTimeout(timer);
      delete button.dataset.busy;
    }
    state.result = result;
    if (result.ok) {
      // Delivered: leaving the page loses nothing now.
      if (forms.unsent) forms.unsent.clear();
      try {
        localStorage.setItem(kSentKey, JSON.stringify({signature: stamp, receipt: result.receipt}));
      } catch (e) {
        // Without storage the receipt is shown for this visit only.
      }
      status.textContent = `Sent. Your receipt number is ${result.receipt}.`;
    } else {
      status.textContent = `Not sent: ${result.reason}. Your forms are still here; ` +
                           'try again later, or download the zip and send it another way.';
    }
    show();
  }

  address().then((a) => {
    if (!a) return;
    state.address = a;
    let slot = document.getElementById('send');
    if (!slot) {
      slot = document.createElement('div');
      slot.id = 'send';
      document.getElementById('zip').after(slot);
    }
    build(slot);
  });
})();
