// Orven in a web page: starts one of the programs compiled to WebAssembly, shows its screen on
// a canvas, hands it the keys, plays its speaker and keeps the files of its DOS drive. No
// framework: the pages call Orven.run() with the program's factory and their elements.
'use strict';

const Orven = (() => {
  // The VGA's blink: text blinks every 16 frames of 60 Hz (on and off), the cursor every 8.
  const kCursorToggleMs = 8000 / 60;
  // Keys that arrive while the program does not read are kept, in order, up to this many; a
  // person cannot type so far ahead, and an endless key repeat cannot fill the page's memory.
  const kMaxQueuedKeys = 4096;
  // The width the key table takes beside the screen (style.css).
  const kKeyTableWidth = 400;

  function hexToBytes(hex) {
    const bytes = new Uint8Array(hex.length / 2);
    for (let i = 0; i < bytes.length; i++) bytes[i] = parseInt(hex.substr(i * 2, 2), 16);
    return bytes;
  }

  // The screen: the program's two pictures (the blink's two halves) and its cursor, redrawn on
  // the blink's beat, scaled by whole pixels to fit the window.
  class Screen {
    constructor(canvas, still) {
      this.canvas = canvas;
      this.context = canvas.getContext('2d', {alpha: false});
      this.lit = null;
      this.dark = null;
      this.cursor = null;
      this.tick = 0;
      this.still = still;
      if (!still) {
        setInterval(() => {
          this.tick++;
          this.draw();
        }, kCursorToggleMs);
      }
      window.addEventListener('resize', () => this.fit());
      this.fit();
    }

    show(lit, dark, cursor) {
      const sized = this.canvas.width !== lit.width || this.canvas.height !== lit.height;
      if (sized) {
        this.canvas.width = lit.width;
        this.canvas.height = lit.height;
        this.fit();
      }
      this.lit = lit;
      this.dark = dark;
      this.cursor = cursor;
      this.draw();
    }

    draw() {
      if (!this.lit) return;
      const textLit = this.still ? this.still === 'lit' : (this.tick >> 1) % 2 === 0;
      const cursorOn = this.still ? this.still === 'lit' : this.tick % 2 === 0;
      this.context.putImageData(textLit || !this.dark ? this.lit : this.dark, 0, 0);
      const c = this.cursor;
      if (c && cursorOn) {
        this.context.fillStyle = '#' + c.rgb.toString(16).padStart(6, '0');
        this.context.fillRect(c.x, c.y, c.width, c.height);
      }
    }

    // The largest whole number of device pixels per screen pixel that fits the space given.
    fit() {
      const ratio = window.devicePixelRatio || 1;
      // The room of the page's main column, less the key table when it stands beside the screen.
      const main = this.canvas.closest('main') || document.body;
      const beside = main.clientWidth >= this.canvas.width + kKeyTableWidth;
      const room = Math.max(main.clientWidth - (beside ? kKeyTableWidth : 0), 1);
      const height = Math.max(window.innerHeight - 50, 1);
      const scale = Math.max(1, Math.floor(Math.min((room * ratio) / this.canvas.width,
                                                    (height * ratio) / this.canvas.height)));
      this.canvas.style.width = (this.canvas.width * scale) / ratio + 'px';
      this.canvas.style.height = (this.canvas.height * scale) / ratio + 'px';
      this.scale = scale;
    }
  }

  // The keyboard: keydown events in order, until the program takes them.
  class KeyQueue {
    constructor() {
      this.events = [];
      this.waiter = null;
      this.delivered = 0;
      this.most = 0;
    }

    push(event) {
      if (this.events.length >= kMaxQueuedKeys) return;
      const modifiers = (event.shiftKey ? 1 : 0) | (event.ctrlKey ? 2 : 0) | (event.altKey ? 4 : 0);
      this.events.push({key: event.key, code: event.code, modifiers});
      this.most = Math.max(this.most, this.events.length);
      if (this.waiter) {
        const wake = this.waiter;
        this.waiter = null;
        wake();
      }
    }

    async next() {
      while (this.events.length === 0) {
        await new Promise((resolve) => { this.waiter = resolve; });
      }
      this.delivered++;
      return this.events.shift();
    }

    get waiting() { return this.waiter !== null && this.events.length === 0; }
  }

  // The PC speaker: one square wave at a time, as timer channel 2 gives.
  class Speaker {
    constructor() {
      this.audio = null;
      this.oscillator = null;
    }

    // Browsers start sound only after a gesture of the visitor: the first key does it.
    wake() {
      if (this.audio) return;
      const AudioContext = window.AudioContext || window.webkitAudioContext;
      if (!AudioContext) return;
      this.audio = new AudioContext();
      this.gain = this.audio.createGain();
      this.gain.gain.value = 0.08;
      this.gain.connect(this.audio.destination);
    }

    tone(hz) {
      if (!this.audio) return;
      this.silence();
      this.oscillator = this.audio.createOscillator();
      this.oscillator.type = 'square';
      // The timer divides its 1,193,181 Hz clock by a whole number: the PC's own pitch.
      this.oscillator.frequency.value = 1193181 / Math.floor(1193181 / hz);
      this.oscillator.connect(this.gain);
      this.oscillator.start();
    }

    silence() {
      if (!this.oscillator) return;
      this.oscillator.stop();
      this.oscillator.disconnect();
      this.oscillator = null;
    }

    // The bell character: the BIOS's short beep of 896 Hz.
    bell() {
      if (!this.audio) return;
      this.tone(896);
      const oscillator = this.oscillator;
      setTimeout(() => {
        if (this.oscillator === oscillator) this.silence();
      }, 120);
    }
  }

  function download(name, bytes) {
    const link = document.createElement('a');
    link.download = name;
    link.href = URL.createObjectURL(new Blob([bytes], {type: 'application/octet-stream'}));
    link.textContent = name;
    link.dataset.size = String(bytes.length);
    return link;
  }

  // Runs a program. options: factory (createJoinform...), canvas, status (an element for what
  // the page says), files (a function giving [{name, bytes}] to put on the drive at the start),
  // onFiles (called with the files the program left on the drive, as [{name, bytes}]).
  function run(options) {
    const params = new URLSearchParams(location.search);
    // ?still: the blink and the cursor hold their lit half (for pictures and tests), ?still=dark
    // their other half; ?mode=7: the BIOS reports video mode 7, a monochrome adapter.
    const still = params.has('still') ? (params.get('still') === 'dark' ? 'dark' : 'lit') : null;
    const mode = params.get('mode');
    const screen = new Screen(options.canvas, still);
    const speaker = new Speaker();
    let keys = new KeyQueue();
    let given = new Set();
    const state = {
      // Times on the page's clock (milliseconds from the navigation), for the benchmarks: the
      // first frame, the last frame, the last keydown event and when the program took it.
      started: performance.now(), firstFrame: null, frames: 0, lastFrame: null, lastKey: null,
      keyTaken: null,
      exited: null, runs: 0,
      get waiting() { return keys.waiting; },
      get queued() { return keys.events.length; },
      get delivered() { return keys.delivered; },
      get mostQueued() { return keys.most; },
    };
    window.orvenState = state;

    const canvas = options.canvas;
    canvas.tabIndex = 0;
    canvas.addEventListener('keydown', (event) => {
      // The page's own shortcuts (with the Meta key) stay the browser's.
      if (event.metaKey) return;
      event.preventDefault();
      state.lastKey = event.timeStamp;
      speaker.wake();
      if (state.exited !== null) {
        if (event.key === 'Enter') start();
        return;
      }
      keys.push(event);
    });
    canvas.addEventListener('mousedown', () => canvas.focus());

    function say(text) {
      if (options.status) options.status.textContent = text;
    }

    function driveFiles(module) {
      const files = [];
      const count = module._orven_drive_count();
      for (let i = 0; i < count; i++) {
        const name = module.UTF8ToString(module._orven_drive_name(i));
        const data = module._orven_drive_data(i);
        const size = module._orven_drive_size(i);
        files.push({name, bytes: module.HEAPU8.slice(data, data + size)});
      }
      return files;
    }

    // What the program left on the drive: the files it wrote, not those the page put there.
    let kept = [];
    function filesChanged(module) {
      kept = driveFiles(module).filter((file) => !given.has(file.name));
      if (options.onFiles) options.onFiles(kept);
    }

    // Each start is a run of its own; a run that a newer one replaced draws and waits no more.
    let current = 0;
    const never = new Promise(() => {});

    async function start() {
      const run = ++current;
      const live = () => run === current;
      state.exited = null;
      state.runs++;
      keys = new KeyQueue();
      say('');
      const module = await options.factory({
        preRun: [(m) => { if (mode !== null) m.ENV.ORVEN_VIDEO_MODE = mode; }],
        print: (text) => console.log(text),
        printErr: (text) => console.warn(text),
        orvenPresent(lit, dark, width, height, x, y, cursorWidth, cursorHeight, rgb) {
          if (!live()) return;
          const bytes = width * height * 4;
          const picture = (at) =>
            new ImageData(new Uint8ClampedArray(module.HEAPU8.buffer, at, bytes).slice(), width,
                          height);
          screen.show(picture(lit), dark ? picture(dark) : null,
                      cursorHeight > 0 ? {x, y, width: cursorWidth, height: cursorHeight, rgb}
                                       : null);
          state.frames++;
          state.lastFrame = performance.now();
          if (state.firstFrame === null) state.firstFrame = state.lastFrame;
        },
        async orvenNextKey(keyAt, keySize, codeAt, codeSize) {
          if (!live()) await never;
          const event = await keys.next();
          state.keyTaken = performance.now();
          if (!live()) await never;
          module.stringToUTF8(event.key || '', keyAt, keySize);
          module.stringToUTF8(event.code || '', codeAt, codeSize);
          return event.modifiers;
        },
        async orvenPause(ms) {
          await new Promise((resolve) => setTimeout(resolve, ms));
          if (!live()) await never;
        },
        orvenTone: (hz) => { if (live()) speaker.tone(hz); },
        orvenSilence: () => { if (live()) speaker.silence(); },
        orvenBell: () => { if (live()) speaker.bell(); },
        orvenDriveChanged: () => { if (live()) filesChanged(module); },
        onExit(status) {
          if (!live()) return;
          speaker.silence();
          state.exited = status;
          say('The program has ended (status ' + status + '). Press Enter on the screen to start it again.');
        },
      });
      // The drive starts with the page's files and what the program left in earlier runs, as a
      // disk keeps them.
      given = new Set();
      const put = (file, fromPage) => {
        const nameBytes = new TextEncoder().encode(file.name + '\0');
        const at = module._malloc(nameBytes.length + file.bytes.length);
        module.HEAPU8.set(nameBytes, at);
        module.HEAPU8.set(file.bytes, at + nameBytes.length);
        const ok = module._orven_drive_put(at, at + nameBytes.length, file.bytes.length);
        module._free(at);
        if (ok && fromPage) given.add(file.name);
        return ok;
      };
      for (const file of (options.files ? options.files() : [])) {
        if (!put(file, true)) say('The file ' + file.name + ' does not fit on the drive.');
      }
      for (const file of kept) put(file, false);
      canvas.focus();
      module.callMain([]);
    }

    // A program that still runs is dropped as it stands, and a new one starts with the drive's
    // files as the page gives them now.
    function restart() {
      start();
    }

    start();
    return {restart, state};
  }

  return {run, download, hexToBytes};
})();
