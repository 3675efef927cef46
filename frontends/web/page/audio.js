// The page's side of the music: it takes the program's commands (play a module,
// fade, stop) and hands them to the worklet (worklet.js), which plays them with
// the player module. Browsers let sound start only from a user's key or click,
// so until then the commands wait; the song the program last started plays from
// its beginning once the sound is on.
'use strict';

class Music {
  constructor(playerUrl, workletUrl, rate) {
    this.workletUrl = workletUrl;
    this.rate = rate;  // the chip's own rate, which the player makes
    this.player = fetch(playerUrl).then((r) => {
      if (!r.ok) throw new Error(`${playerUrl}: ${r.status}`);
      return r.arrayBuffer();
    });
    this.player.catch(() => {});  // said when the sound is asked for
    this.context = null;
    this.node = null;
    this.waiting = [];
    this.listeners = [];
    this.started = null;  // when sound was asked for
    this.failed = null;   // why the sound cannot start
  }

  // A command from the program: 'start' with the module's bytes, 'stop' or 'fade'.
  command(cmd, bytes) {
    const m = bytes ? {cmd, bytes} : {cmd};
    if (this.node) {
      this.node.port.postMessage(m);
    } else if (cmd === 'start') {
      // What the program did with the music before no longer matters.
      this.waiting = this.waiting.filter((w) => w.cmd === 'tap').concat([m]);
    } else {
      this.waiting.push(m);
    }
  }

  // Called on the user's first key (and every later one): starts the sound. It
  // resolves once the audio context runs and rejects when it cannot.
  async on() {
    if (this.failed) throw this.failed;
    if (this.context) {
      if (this.context.state === 'suspended') await this.context.resume();
      return;
    }
    this.started = performance.now();
    try {
      await this.start();
    } catch (e) {
      this.failed = e;
      throw e;
    }
  }

  async start() {
    if (typeof AudioContext !== 'function' || typeof AudioWorkletNode !== 'function') {
      throw new Error('no audio worklets in this browser');
    }
    try {
      this.context = new AudioContext({sampleRate: this.rate, latencyHint: 'interactive'});
    } catch (e) {
      // Some browsers take only the device's rates; the worklet resamples then.
      this.context = new AudioContext({latencyHint: 'interactive'});
    }
    await this.context.audioWorklet.addModule(this.workletUrl);
    const bytes = await this.player;
    this.node = new AudioWorkletNode(this.context, 'quarvel-player', {numberOfInputs: 0, outputChannelCount: [2]});
    this.node.port.onmessage = (e) => {
      if (e.data.error) console.error(`music: ${e.data.error}`);
      for (const f of this.listeners) f(e.data);
    };
    // A copy: the fetched bytes stay for another context.
    this.node.port.postMessage({cmd: 'load', bytes: bytes.slice(0), rate: this.rate});
    for (const m of this.waiting) this.node.port.postMessage(m);
    this.waiting = [];
    this.node.connect(this.context.destination);
  }

  // Messages from the worklet: {ready}, {started: audio time}, {tap: samples}.
  listen(f) {
    this.listeners.push(f);
  }

  // For tests and the benchmark: the next `frames` frames the player makes, from
  // now or from the next song start, as interleaved 16-bit samples.
  tap(frames, from) {
    return new Promise((resolve) => {
      const f = (m) => {
        if (!m.tap) return;
        this.listeners = this.listeners.filter((g) => g !== f);
        resolve(m.tap);
      };
      this.listen(f);
      const m = {cmd: 'tap', frames, from};
      if (this.node) this.node.port.postMessage(m);
      else this.waiting.push(m);
    });
  }
}
