// <korvander-viewer>: the viewer as an element any page can hold. Each element makes its own
// module instance (createKorvander), its own canvas in its shadow root, its own paced loop and
// its own worker (worker.js) for the files it converts, so several on one page share nothing but
// the scripts they were made from.
//
//   <script src="korvander-viewer.js"></script>
//   <korvander-viewer model="ship.3ds" picture="sky.png" scale="2" loop></korvander-viewer>
//
// Attributes: model and picture, fetched relative to the document and prepared as a dropped
// file (without them the built-in sample); scale, a whole number of CSS pixels per frame pixel,
// or "fit" (the default): the largest whole number of device pixels that fits the element's
// box; loop, to keep it turning past frame 1000; mode, "run" (the default: the 1000 frames of
// the viewer's own turn) or "explore" (turned by hand: a drag with the mouse, a pen or a finger,
// the arrow keys, and Space to pause and resume its own turning); modules, the folder of the
// module scripts when they are not beside this one.
// Methods: run(), take(files), recordingGif(scale), key(event), stop(), step(), loop(),
// framePixels(rows) (a promise of the canvas's pixels), sideFitting(room); properties: module,
// ready (a promise), canvas (the element's own: where the browser can, a worker draws on it, so
// it gives no context of its own).
// Events: "console" (detail.text) when the viewer's console text changes, "recording"
// (detail.ready) when a stopped run's GIF can be made or no longer can, "message" (detail.text,
// detail.refused) when a file was taken or refused, "ready" once the first run has started.
'use strict';

(() => {
  // The mode's refresh lasts 20/1007 s (50.35 Hz); the frame steps follow that, not the
  // display's own refresh rate.
  const refreshMs = 20000 / 1007;
  const side = 256;
  // Read now: document.currentScript is set only while this script runs.
  const scriptFolder = document.currentScript
    ? new URL('.', document.currentScript.src).href
    : document.baseURI;

  // Each module script is loaded once per page; every element makes its own instance from the
  // factory it defines, taken as soon as the script has run.
  const factories = new Map();
  const loadFactory = (url, name) => {
    if (!factories.has(url)) {
      factories.set(url, new Promise((resolve, reject) => {
        const script = document.createElement('script');
        script.src = url;
        script.onload = () => resolve(window[name]);
        script.onerror = () => reject(new Error(`${url} could not be loaded`));
        document.head.append(script);
      }));
    }
    return factories.get(url);
  };

  // Copies bytes into a module's buffer and calls `use` with the file's name in its memory.
  const handOver = (target, buffer, bytes, fileName, use) => {
    const at = buffer(bytes.length);
    target.HEAPU8.set(bytes, at);  // read HEAPU8 after the call: memory may have grown
    const size = target.lengthBytesUTF8(fileName) + 1;
    const name = target._malloc(size);
    target.stringToUTF8(fileName, name, size);
    const result = use(name);
    target._free(name);
    return result;
  };

  const modelKind = /\.(3ds|obj|ply|stl|gltf|glb|off)$/;
  const pictureKind = /\.(png|jpe?g|scx)$/;
  const baseName = (name) => name.slice(name.lastIndexOf('/') + 1);

  // The preparation and the picture conversion run in a worker (worker.js), so the page answers
  // and the last good model turns while they work. It is given as long as the native importer
  // (the module's kxl_import_time_limit_ms) and then stopped; it is also dropped once it holds
  // much memory, or after a while idle, so the browser takes that memory back, and made anew for
  // the next file.
  const largeWorkerBytes = 64 << 20;
  const idleMs = 10000;
  // From file:// the browser starts no worker from a file, nor lets one load a script: the
  // worker is made from a blob of worker.js's function and both modules' factories, whose
  // scripts the page loads for that (their WebAssembly travels inside them). One blob per folder.
  const blobWorkers = new Map();
  const blobWorker = (urlOf) => {
    const key = urlOf('worker.js');
    if (!blobWorkers.has(key)) {
      blobWorkers.set(key, Promise.all([
        loadFactory(urlOf('worker.js'), 'korvanderWorker'),
        loadFactory(urlOf('korvander_models.js'), 'createKorvanderModels'),
        loadFactory(urlOf('korvander_picture.js'), 'createKorvanderPicture'),
      ]).then(([worker, models, picture]) => URL.createObjectURL(new Blob([
        'var _scriptDir;\n',
        `var createKorvanderModels = ${models};\n`,
        `var createKorvanderPicture = ${picture};\n`,
        `(${worker})(self);\n`], { type: 'text/javascript' }))));
    }
    return blobWorkers.get(key);
  };
  class Conversions {
    constructor(urlOf, onStep) {
      this.urlOf = urlOf;
      this.onStep = onStep;
      this.timeLimitMs = 30000;  // until the module says the native importer's
      this.worker = null;
      this.working = false;  // a request is in the works
      this.idleTimer = null;
      this.memory = 0;  // what the worker's modules held at its last answer
    }

    drop() {
      clearTimeout(this.idleTimer);
      if (this.worker !== null) this.worker.terminate();
      this.worker = null;
      this.working = false;
    }

    async start() {
      try {
        return new Worker(this.urlOf('worker.js'));
      } catch (error) {
        if (error.name !== 'SecurityError') throw error;
      }
      return new Worker(await blobWorker(this.urlOf));
    }

    // Runs one request in the worker: its answer, { timedOut } past the limit, or { failed }.
    async run(request, transfer) {
      clearTimeout(this.idleTimer);
      try {
        if (this.worker === null) this.worker = await this.start();
      } catch (error) {
        return { failed: error.message };
      }
      const mine = this.worker;
      this.working = true;
      return new Promise((resolve) => {
        const settle = (answer) => {
          if (this.worker === mine) this.working = false;
          resolve(answer);
        };
        const timer = setTimeout(() => {
          if (this.worker === mine) this.drop();
          settle({ timedOut: true });
        }, this.timeLimitMs);
        mine.onmessage = ({ data }) => {
          if (data.kind === 'step') {
            this.onStep(data.name, data.step);
            return;
          }
          clearTimeout(timer);
          this.memory = data.memory;
          if (this.worker === mine) {
            if (data.memory > largeWorkerBytes) this.drop();
            else this.idleTimer = setTimeout(() => this.drop(), idleMs);
          }
          settle(data);
        };
        mine.onerror = (event) => {
          event.preventDefault();
          clearTimeout(timer);
          if (this.worker === mine) this.drop();
          settle({ failed: event.message || 'the worker stopped' });
        };
        mine.postMessage(request, transfer);
      });
    }
  }

  // The frame reaches the canvas through a presenter. Where the browser can hand the canvas to a
  // worker (transferControlToOffscreen), a small worker owns it and puts each changed rectangle
  // there, so the browser's work for a changed canvas leaves the page's main thread, which only
  // copies the rows that changed; elsewhere, or where a site's policy refuses the worker, the
  // element puts the rectangle on its canvas itself, straight from the module's memory.
  const rowBytes = side * 4;
  // The worker's side: rows of the frame in, put on its canvas, the buffer handed back for the
  // next frame; a read gives the rows as the canvas holds them.
  const presenterWorker = (scope) => {
    let context = null;
    scope.onmessage = ({ data }) => {
      if (data.canvas) {
        context = data.canvas.getContext('2d');
        data.canvas.addEventListener('contextrestored', () => scope.postMessage({ restored: true }));
      } else if (data.read !== undefined) {
        const pixels = context.getImageData(0, 0, side, data.rows).data;
        scope.postMessage({ read: data.read, pixels }, [pixels.buffer]);
      } else {
        const { buffer, left, top, width, height } = data;
        const rows = new ImageData(new Uint8ClampedArray(buffer, 0, height * rowBytes), side, height);
        context.putImageData(rows, 0, top, left, 0, width, height);
        scope.postMessage({ buffer }, [buffer]);
      }
    };
  };
  let presenterUrl = null;
  const presenterSource = () => {
    presenterUrl ??= URL.createObjectURL(new Blob([`const side = ${side}, rowBytes = ${rowBytes};\n` +
      `(${presenterWorker})(self);\n`], { type: 'text/javascript' }));
    return presenterUrl;
  };

  class Presenter {
    // `restored` is called when the canvas has lost its pixels and been given back.
    constructor(canvas, restored) {
      this.worker = null;
      this.free = [];  // buffers back from the worker
      this.reads = new Map();
      this.nextRead = 0;
      if (typeof canvas.transferControlToOffscreen === 'function') {
        try {
          const worker = new Worker(presenterSource());
          const offscreen = canvas.transferControlToOffscreen();
          worker.postMessage({ canvas: offscreen }, [offscreen]);
          worker.onmessage = ({ data }) => {
            if (data.buffer) this.free.push(data.buffer);
            else if (data.restored) restored();
            else {
              this.reads.get(data.read)(data.pixels);
              this.reads.delete(data.read);
            }
          };
          this.worker = worker;
          return;
        } catch (error) {
          // A policy that refuses blob workers: the canvas is still ours to draw on.
          if (error.name !== 'SecurityError') throw error;
        }
      }
      this.context = canvas.getContext('2d');
      this.image = null;
      canvas.addEventListener('contextrestored', restored);
    }

    get inWorker() { return this.worker !== null; }

    // The rectangle of the RGBA frame at `rgba` in the module's memory.
    put(heap, rgba, left, top, width, height) {
      if (this.worker !== null) {
        const buffer = this.free.pop() ?? new ArrayBuffer(side * rowBytes);
        const from = rgba + top * rowBytes;
        new Uint8Array(buffer).set(heap.subarray(from, from + height * rowBytes));
        this.worker.postMessage({ buffer, left, top, width, height }, [buffer]);
        return;
      }
      // An ImageData over the module's memory, made again only when the memory has grown (which
      // leaves the old view empty).
      const image = this.image;
      if (image === null || image.data.buffer !== heap.buffer || image.data.byteOffset !== rgba) {
        this.image = new ImageData(new Uint8ClampedArray(heap.buffer, rgba, side * side * 4), side, side);
      }
      this.context.putImageData(this.image, 0, 0, left, top, width, height);
    }

    // The first `rows` rows of the canvas as RGBA, after every frame put before the call.
    pixels(rows) {
      if (this.worker === null) return Promise.resolve(this.context.getImageData(0, 0, side, rows).data);
      return new Promise((resolve) => {
        const read = this.nextRead++;
        this.reads.set(read, resolve);
        this.worker.postMessage({ read, rows });
      });
    }

    close() {
      if (this.worker !== null) this.worker.terminate();
    }
  }

  // Right minus left, down minus up.
  const arrows = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };

  const styles = `
    :host { display: block; position: relative; aspect-ratio: 1 / 1; }
    :host([hidden]) { display: none; }
    :host(:focus-visible) { outline: 2px solid #8ab4f8; outline-offset: 2px; }
    /* Fullscreen: the frame alone on black, at the largest whole scale the screen holds. */
    :host(:fullscreen) { background: #000; }
    canvas {
      display: block;
      position: absolute;
      background: #000;
      /* A touch on the frame is a drag in explore mode, never a scroll or a zoom. */
      touch-action: none;
      /* Square pixels at a whole-number scale. */
      image-rendering: pixelated;
      image-rendering: crisp-edges;
    }
    :host([mode="explore"]) canvas { cursor: grab; }
    :host([mode="explore"]) canvas:active { cursor: grabbing; }
  `;
  // With a fixed scale the element is as large as its frame: a sheet of its own, switched on and
  // off, so the site's element keeps its own classes and attributes untouched.
  const fixedStyles = `
    :host { display: inline-block; aspect-ratio: auto; }
    canvas { position: static; }
  `;

  class KorvanderViewer extends HTMLElement {
    static get observedAttributes() { return ['model', 'picture', 'scale', 'mode', 'loop']; }

    constructor() {
      super();
      const root = this.attachShadow({ mode: 'open' });
      root.innerHTML = `<style>${styles}</style><style>${fixedStyles}</style>` +
        `<canvas width="${side}" height="${side}" part="screen" role="img" ` +
        'aria-label="The object turning over its picture"></canvas>';
      this.canvas = root.querySelector('canvas');
      this.fixedSheet = root.querySelectorAll('style')[1];
      this.module = null;
      // 'new', then 'starting' while the module is made and the attributes' files are taken
      // (nothing is shown: not the sample in place of the site's model), then 'started'.
      this.phase = 'new';
      // The worker that converts models and pictures, made the first time a file needs it.
      this.conversions = new Conversions((file) => this.moduleUrl(file),
        (name, step) => this.say(`Converting ${name} ... (${step})`, false));
      this.job = 0;
      this.presenter = null;  // made when first connected: the canvas goes to it for good
      this.wholeFrame = true;
      this.timer = null;
      this.looping = false;
      this.owed = 0;
      this.last = null;
      this.shownText = null;
      this.recordingReady = false;
      this.addEventListener('keydown', (event) => this.key(event));
      this.addEventListener('keyup', (event) => this.key(event));
      this.followDrags();
      this.resizing = new ResizeObserver(() => this.fitScale());
      this.tick = this.tick.bind(this);
      this.shown = () => {
        if (!document.hidden) this.loop();
      };
      this.ready = new Promise((resolve, reject) => {
        this.started = resolve;
        this.failed = reject;
      });
      this.ready.catch(() => {});  // the element says why itself; a page need not listen
    }

    connectedCallback() {
      if (!this.hasAttribute('tabindex')) this.tabIndex = 0;  // Esc reaches a focused viewer
      this.presenter ??= new Presenter(this.canvas, () => {
        this.wholeFrame = true;
        if (this.phase === 'started') this.showFrame();
      });
      document.addEventListener('visibilitychange', this.shown);
      this.resizing.observe(this);
      this.fitScale();
      if (this.phase === 'new') {
        this.phase = 'starting';
        this.start().then(this.started, (error) => {
          this.say(error.message, true);
          this.failed(error);
        });
      } else {
        this.loop();
      }
    }

    disconnectedCallback() {
      this.resizing.disconnect();
      document.removeEventListener('visibilitychange', this.shown);
      this.stop();
      this.conversions.drop();
    }

    attributeChangedCallback(name, before, now) {
      if (name === 'scale') this.fitScale();
      // Until the first run, start() reads the files itself.
      if (this.phase !== 'started' || before === now) return;
      if ((name === 'model' || name === 'picture') && now !== null) this.takeUrl(now);
      if (name === 'mode' || name === 'loop') {
        this.applyMode();
        this.loop();
      }
    }

    async start() {
      const factory = await loadFactory(this.moduleUrl('korvander.js'), 'createKorvander');
      const module = await factory();
      this.module = module;
      this.conversions.timeLimitMs = module._kxl_import_time_limit_ms();
      if (module._kxl_use_sample() !== 0) this.say(this.text(module._kxl_message()), true);
      for (const name of ['picture', 'model']) {
        if (this.hasAttribute(name)) await this.takeUrl(this.getAttribute(name));
      }
      this.phase = 'started';
      this.applyMode();
      this.run();
      this.dispatchEvent(new CustomEvent('ready'));
    }

    // A module script's address: in the "modules" folder if given, else beside this script.
    moduleUrl(file) {
      const folder = this.getAttribute('modules');
      return new URL(file, folder === null ? scriptFolder : new URL(folder, document.baseURI)).href;
    }

    text(pointer) { return this.module.UTF8ToString(pointer); }

    say(text, refused) {
      if (refused) console.warn(`korvander-viewer: ${text}`);
      this.dispatchEvent(new CustomEvent('message', { detail: { text, refused } }));
    }

    // The module's RGBA frame goes to the presenter: only the rectangle that changed since the
    // last frame drawn, unless the canvas lost its pixels.
    showFrame() {
      const module = this.module;
      const rgba = module._kxl_frame_rgba();
      const changed = module._kxl_frame_changed();
      if (this.wholeFrame) {
        this.presenter.put(module.HEAPU8, rgba, 0, 0, side, side);
        this.wholeFrame = false;
      } else if (changed !== -1) {
        this.presenter.put(module.HEAPU8, rgba, changed & 255, (changed >> 8) & 255,
          ((changed >> 16) & 255) + 1, (changed >>> 24) + 1);
      }
    }

    // The first `rows` rows of the frame as the canvas holds them (RGBA), once every frame
    // drawn so far is on it.
    framePixels(rows = side) { return this.presenter.pixels(rows); }

    // The console text, and whether a stopped run's GIF can be made. Events go out only when
    // they change: the page rewriting the same text would still lay itself out again.
    showConsole() {
      const now = this.text(this.module._kxl_console());
      if (now !== this.shownText) {
        this.shownText = now;
        this.dispatchEvent(new CustomEvent('console', { detail: { text: now } }));
      }
      const ready = this.module._kxl_recording_ready() === 1;
      if (ready !== this.recordingReady) {
        this.recordingReady = ready;
        this.dispatchEvent(new CustomEvent('recording', { detail: { ready } }));
      }
    }

    // The CSS side of the largest whole number of device pixels per frame pixel that fits in
    // `room` CSS pixels (at least one), so every pixel stays square and sharp.
    sideFitting(room) {
      const ratio = window.devicePixelRatio || 1;
      const scale = Math.max(1, Math.floor((room * ratio) / side));
      return (side * scale) / ratio;
    }

    fitScale() {
      const fixed = /^[1-9][0-9]?$/.test(this.getAttribute('scale') ?? '')
        ? Number(this.getAttribute('scale')) : 0;
      this.fixedSheet.disabled = fixed === 0;
      if (fixed > 0) {
        this.canvas.style.width = this.canvas.style.height = `${side * fixed}px`;
        return;
      }
      // Centred in the content box on whole device pixels. The computed style gives that box
      // unrounded; clientWidth would round 341.33 px down and lose a whole scale.
      const ratio = window.devicePixelRatio || 1;
      const style = getComputedStyle(this);
      const width = parseFloat(style.width) || 0;
      const height = parseFloat(style.height) || 0;
      // Half a device pixel of slack: a box sized by sideFitting (as the page sizes it) reads
      // back rounded to the layout's units, 341.328 px for 1024 device pixels at 3.
      const shown = this.sideFitting(Math.min(width, height) + 0.5 / ratio);
      const at = (padding, room) => padding + Math.max(0, Math.round(((room - shown) / 2) * ratio)) / ratio;
      this.canvas.style.width = this.canvas.style.height = `${shown}px`;
      this.canvas.style.left = `${at(parseFloat(style.paddingLeft) || 0, width)}px`;
      this.canvas.style.top = `${at(parseFloat(style.paddingTop) || 0, height)}px`;
    }

    // Paced run: whole refresh periods of elapsed time become frame steps. A timer wakes it when
    // the next frame is due, rather than requestAnimationFrame at every display refresh, which
    // would have the browser update the page each time for nothing (the canvas is the
    // presenter's). While the page is hidden it waits, and goes on once the page is shown.
    tick() {
      this.timer = null;
      if (!this.looping) return;
      if (document.hidden) {
        this.stop();
        return;
      }
      const module = this.module;
      const now = performance.now();
      if (this.last !== null) this.owed += now - this.last;
      this.last = now;
      // After a pause (a hidden tab) go on from now rather than racing to catch up.
      if (this.owed > 5 * refreshMs) this.owed = refreshMs;
      let running = module._kxl_running() === 1;
      let stepped = false;
      while (running && this.owed >= refreshMs) {
        this.owed -= refreshMs;
        running = module._kxl_frame() === 1;
        stepped = true;
      }
      // Only the last of the frames this wake-up took can be seen.
      if (stepped) this.showFrame();
      this.showConsole();
      if (running) {
        this.timer = setTimeout(this.tick, Math.max(0, refreshMs - this.owed));
      } else {
        this.looping = false;
      }
    }

    loop() {
      if (this.phase !== 'started') return;
      this.showFrame();
      this.showConsole();
      this.owed = 0;
      this.last = performance.now();
      if (!this.looping && this.isConnected && !document.hidden && this.module._kxl_running() === 1) {
        this.looping = true;
        this.timer = setTimeout(this.tick, refreshMs);
      }
    }

    stop() {
      clearTimeout(this.timer);
      this.timer = null;
      this.looping = false;
      this.last = null;
    }

    // One frame step without pacing (for scripted runs): true while the viewer goes on.
    step() {
      const running = this.module._kxl_frame() === 1;
      this.showFrame();
      this.showConsole();
      return running;
    }

    run() {
      if (this.phase !== 'started') return;
      this.module._kxl_start();
      this.loop();
    }

    get mode() { return this.getAttribute('mode') ?? 'run'; }

    // The module's mode and loop from the attributes. Explore mode taken up during a run goes on
    // from where its turn stands; left, the specified run starts anew.
    applyMode() {
      const explore = this.mode === 'explore';
      if (!explore && this.mode !== 'run') {
        this.say(`mode "${this.mode}" is not one this viewer has ("run" or "explore"): it shows the run`, true);
      }
      this.module._kxl_set_mode(explore ? 1 : 0, this.hasAttribute('loop') ? 1 : 0);
    }

    // Esc (held or pressed) stops the run with 03. In explore mode the arrow keys turn the
    // model and Space pauses and resumes its own turning.
    key(event) {
      if (this.module === null || (event.type !== 'keydown' && event.type !== 'keyup')) return;
      const escape = event.key === 'Escape';
      if (escape && event.type === 'keydown') event.preventDefault();
      if (this.mode === 'explore' && event.type === 'keydown') {
        const arrow = arrows[event.key];
        if (arrow) {
          this.module._kxl_arrows(arrow[0], arrow[1]);
          event.preventDefault();
        } else if (event.key === ' ') {
          if (!event.repeat) this.module._kxl_pause();
          event.preventDefault();
        }
      }
      this.module._kxl_key(escape ? 1 : 0, event.type === 'keydown' ? 1 : 0);
    }

    // A drag on the frame in explore mode (mouse, pen or finger, through Pointer Events): the
    // pointer's moves as frame pixels, whatever the frame's scale, the fractions kept for the
    // next move.
    followDrags() {
      const canvas = this.canvas;
      let dragging = null;
      let lastX = 0;
      let lastY = 0;
      let carriedX = 0;
      let carriedY = 0;
      canvas.addEventListener('pointerdown', (event) => {
        if (this.mode !== 'explore' || this.module === null || dragging !== null || event.button !== 0) return;
        dragging = event.pointerId;
        lastX = event.clientX;
        lastY = event.clientY;
        carriedX = carriedY = 0;
        canvas.setPointerCapture(event.pointerId);
        this.focus();
        event.preventDefault();
      });
      canvas.addEventListener('pointermove', (event) => {
        if (event.pointerId !== dragging) return;
        const perCssPixel = side / canvas.getBoundingClientRect().width;
        carriedX += (event.clientX - lastX) * perCssPixel;
        carriedY += (event.clientY - lastY) * perCssPixel;
        lastX = event.clientX;
        lastY = event.clientY;
        const dx = Math.trunc(carriedX);
        const dy = Math.trunc(carriedY);
        if (dx !== 0 || dy !== 0) {
          this.module._kxl_turn(dx, dy);
          carriedX -= dx;
          carriedY -= dy;
        }
      });
      const release = (event) => {
        if (event.pointerId === dragging) dragging = null;
      };
      canvas.addEventListener('pointerup', release);
      canvas.addEventListener('pointercancel', release);
    }

    // The stopped run's GIF, as the native recorder writes it, encoded only now from the kept
    // frames; throws with the reason when there is none.
    recordingGif(scale = 1) {
      const module = this.module;
      const size = module._kxl_encode_recording(scale);
      if (size === 0) throw new Error(this.text(module._kxl_message()));
      const at = module._kxl_recording();
      return module.HEAPU8.slice(at, at + size);
    }

    // Files dropped or chosen together, as the page hands them: File objects, a FileList, or
    // { name, file } pairs (a folder's files named with their paths in it, so a model's
    // references to them resolve).
    async take(given) {
      await this.ready;
      const named = (given instanceof Blob ? [given] : Array.from(given))
        .map((f) => (f instanceof Blob ? { name: f.name, file: f } : f));
      const files = await Promise.all(named.map(async (f) => ({ name: f.name, buffer: await f.file.arrayBuffer() })));
      return this.takeFiles(files);
    }

    // A model or a picture at an address relative to the document, taken as a dropped file.
    async takeUrl(address) {
      const url = new URL(address, document.baseURI);
      const name = decodeURIComponent(url.pathname.split('/').pop()) || address;
      let buffer;
      try {
        const response = await fetch(url);
        if (!response.ok) throw new Error(`${response.status} ${response.statusText}`);
        buffer = await response.arrayBuffer();
      } catch (error) {
        const result = { text: `${name} could not be fetched: ${error.message}`, refused: true };
        this.say(result.text, true);
        return result;
      }
      return this.takeFiles([{ name, buffer }]);
    }

    // Files given together ({ name, buffer }): the first model, with every other file given for
    // its references, and the first picture that is not one of its textures. Models and PNG or
    // JPEG pictures are converted in the worker; the last good ones go on turning meanwhile, and
    // if they are refused.
    async takeFiles(files) {
      const module = this.module;
      const mine = ++this.job;
      // A newer file replaces the one in the works.
      if (this.conversions.working) this.conversions.drop();
      const lower = (f) => f.name.toLowerCase();
      const models = files.filter((f) => modelKind.test(lower(f)));
      const pictures = files.filter((f) => pictureKind.test(lower(f)));
      const finish = (text, refused) => {
        this.say(text, refused);
        this.loop();
        return { text, refused };
      };
      if (models.length === 0 && pictures.length === 0) {
        return finish(`${files.map((f) => f.name).join(', ')}: not a file this page reads: a ` +
          'model is .3ds, OBJ, PLY, STL, glTF/GLB or OFF (with the files it refers to), a picture ' +
          'PNG, JPEG or .scx', true);
      }
      const model = models[0]?.name ?? null;
      // A picture that the model's own text files name (a glTF's images, an OBJ's materials) is
      // one of its textures, not the picture to show.
      const latin1 = new TextDecoder('latin1');
      const texts = model === null || pictures.length === 0 ? []
        : files.filter((f) => /\.(gltf|obj|mtl)$/i.test(f.name)).map((f) => latin1.decode(f.buffer));
      const named = (picture) => {
        const base = baseName(picture.name);
        return texts.some((t) => t.includes(base) || t.includes(encodeURIComponent(base)));
      };
      const picture = pictures.find((p) => !named(p))?.name ?? null;
      const scx = picture !== null && /\.scx$/i.test(picture);
      const words = models.slice(1).map((m) => `${m.name}: not shown: one model is shown at a time\n`);
      let result = { model: null, picture: null };
      if (model !== null || (picture !== null && !scx)) {
        const sent = files.filter((f) => (f.name === picture ? !scx : model !== null));
        result = await this.conversions.run({ model, picture: scx ? null : picture, files: sent },
          sent.map((f) => f.buffer));
        if (mine !== this.job) return { text: '', refused: true };
        if (result.timedOut || result.failed) {
          const name = model ?? picture;
          return finish(result.timedOut
            ? `${name}: stopped after ${this.conversions.timeLimitMs / 1000} s, the longest the page ` +
              'gives a file (as the native tools do): it may be damaged, or too large to convert ' +
              'here. The last model goes on turning.'
            : `${name}: the conversion stopped (${result.failed}). The last model goes on turning.`, true);
        }
      }
      let refused = false;
      const show = (answer, name, use) => {
        if (answer.refused) {
          words.push(`${answer.message}\n`);
          refused = true;
          return;
        }
        const shown = handOver(module, module._kxl_input, new Uint8Array(answer.bytes), name, use) === 0;
        words.push(shown ? answer.message + this.text(module._kxl_message()) : this.text(module._kxl_message()));
        refused ||= !shown;
      };
      if (result.model !== null) show(result.model, model, module._kxl_take_object_image);
      if (result.picture !== null) show(result.picture, picture, module._kxl_show_picture);
      if (scx) {
        show({ message: '', bytes: files.find((f) => f.name === picture).buffer }, picture,
          module._kxl_load_picture);
      }
      return finish(words.join(''), refused);
    }
  }

  if (!customElements.get('korvander-viewer')) customElements.define('korvander-viewer', KorvanderViewer);
})();
