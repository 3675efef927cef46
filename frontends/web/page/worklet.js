// The music's own thread: the program's player (quarvel-player.wasm) runs here,
// so a busy or hidden tab never starves the sound. The page posts the module's
// bytes first, then the program's commands; nothing is shared but messages.
'use strict';

const kChannels = 2;

class QuarvelPlayer extends AudioWorkletProcessor {
  constructor() {
    super();
    this.player = null;  // the module's exports, once instantiated
    this.waiting = [];   // commands that came before it
    this.tap = null;     // a test's recording of the stream
    // Resampling only: where the output stands in the player's stream, and the
    // player's frames kept from there on.
    this.position = 0;
    this.held = null;
    this.heldFirst = 0;
    this.port.onmessage = (e) => this.receive(e.data);
  }

  async receive(m) {
    if (m.cmd === 'load') {
      try {
        this.player = await instantiate(m.bytes);
      } catch (error) {
        this.port.postMessage({error: String(error)});
        return;
      }
      this.step = m.rate / sampleRate;
      for (const c of this.waiting) this.apply(c);
      this.waiting = [];
      this.port.postMessage({ready: true, rate: m.rate, outputRate: sampleRate});
      return;
    }
    if (this.player) this.apply(m);
    else this.waiting.push(m);
  }

  apply(m) {
    const p = this.player;
    switch (m.cmd) {
      case 'start': {
        const at = p.player_module_buffer(m.bytes.length);
        new Uint8Array(p.memory.buffer, at, m.bytes.length).set(m.bytes);
        p.player_start();
        if (this.tap && this.tap.from === 'start' && this.tap.samples === null) this.beginTap();
        this.port.postMessage({started: currentTime});
        break;
      }
      case 'stop': p.player_stop(); break;
      case 'fade': p.player_fade(); break;
      case 'tap':
        // Records the next `frames` frames the player makes, from now or from the next start.
        this.tap = {from: m.from, frames: m.frames, samples: null, length: 0};
        if (m.from === 'now') this.beginTap();
        break;
    }
  }

  beginTap() {
    this.tap.samples = new Int16Array(this.tap.frames * kChannels);
  }

  record(stream) {
    const t = this.tap;
    if (!t || t.samples === null) return;
    const n = Math.min(stream.length, t.samples.length - t.length);
    t.samples.set(stream.subarray(0, n), t.length);
    t.length += n;
    if (t.length === t.samples.length) {
      this.port.postMessage({tap: t.samples}, [t.samples.buffer]);
      this.tap = null;
    }
  }

  // The player's next `count` frames, as a copy.
  pull(count) {
    const p = this.player;
    const at = p.player_render(count);
    const stream = new Int16Array(p.memory.buffer, at, count * kChannels).slice();
    this.record(stream);
    return stream;
  }

  process(inputs, outputs) {
    const out = outputs[0];
    const n = out[0].length;
    if (!this.player) return true;
    const left = out[0], right = out[1] || out[0];
    if (this.step === 1) {
      // The context runs at the chip's rate: the samples go out as they are.
      const s = this.pull(n);
      for (let i = 0; i < n; ++i) {
        left[i] = s[2 * i] / 32768;
        right[i] = s[2 * i + 1] / 32768;
      }
      return true;
    }
    // A context that would not take the chip's rate: linear interpolation.
    const end = this.position + n * this.step;
    this.fill(Math.floor(end) + 2);
    const s = this.held, base = this.heldFirst;
    for (let i = 0; i < n; ++i) {
      const x = this.position + i * this.step, k = Math.floor(x), f = x - k, j = 2 * (k - base);
      left[i] = (s[j] * (1 - f) + s[j + 2] * f) / 32768;
      right[i] = (s[j + 1] * (1 - f) + s[j + 3] * f) / 32768;
    }
    this.position = end;
    return true;
  }

  // Keeps the player's frames from floor(position) up to `until` in this.held.
  fill(until) {
    const from = Math.floor(this.position);
    const have = this.held ? this.held.subarray(2 * (from - this.heldFirst)) : new Int16Array(0);
    const more = until - from - have.length / kChannels;
    const held = new Int16Array(have.length + Math.max(0, more) * kChannels);
    held.set(have);
    if (more > 0) held.set(this.pull(more), have.length);
    this.held = held;
    this.heldFirst = from;
  }
}

// The module needs nothing from outside; whatever its C library imports is stubbed.
async function instantiate(bytes) {
  const module = await WebAssembly.compile(bytes);
  const imports = {};
  for (const i of WebAssembly.Module.imports(module)) {
    if (i.kind !== 'function') continue;
    imports[i.module] = imports[i.module] || {};
    imports[i.module][i.name] = () => 0;
  }
  const instance = await WebAssembly.instantiate(module, imports);
  const x = instance.exports;
  if (x._initialize) x._initialize();
  return x;
}

registerProcessor('quarvel-player', QuarvelPlayer);
