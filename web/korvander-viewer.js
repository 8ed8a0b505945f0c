// <korvander-viewer>: the viewer as an element any page can hold. Each element makes its own
// module instance (createKorvander), its own canvas in its shadow root, its own paced loop and
// its own workers (presenter.js for the frames, worker.js for the files it converts), so several
// on one page share nothing but the scripts they were made from.
//
//   <script src="korvander-viewer.js"></script>
//   <korvander-viewer model="ship.3ds" picture="sky.png" alt="A ship"></korvander-viewer>
//
// Attributes: model and picture, fetched relative to the document and prepared as a dropped file (a
// .kvx or .scx, the viewer's own files, taken as they are; without them the built-in sample);
// scale, "fit" (the default: the largest whole number of device pixels per frame pixel that fits
// the element's box, or where not even one does, the largest number of whole device pixels that
// does) or a whole number of CSS pixels per frame pixel; mode: none (the viewer's turn, over and
// over, until stopped), "run" (the viewer's own run of 1000 frames, which stops there unless `loop`
// is set) or "explore" (turned by hand: a drag with the mouse, a pen or a finger, the arrow keys,
// and Space or a tap to pause and resume its own turning); loop; loading, "eager" (the default) or
// "lazy" (nothing fetched until the element nears the viewport); poster, a picture shown until the
// first frame; alt, the frame's accessible name; controls, play / pause and stop buttons on the
// frame; modules, a folder of the page's own origin holding the module files when they are not
// beside this script.
// While the element is hidden, off-screen or the page is hidden, no frame is stepped; it goes
// on where it was once seen again.
// Methods: run(), pause(), resume(), take(files), takeUrl(address), recordingGif(scale) (a
// promise), key(event), stop(), step() (a promise), loop(), framePixels(rows) (a promise of the
// canvas's pixels), inspect(rows) and moduleBytes(which, rows) (asked of the module where it
// runs), sideFitting(room); properties: module (where it runs on the main thread), report (what
// the frames last reported), ready (a promise), paused, canvas (the element's own: where the
// browser can, a worker steps the frames and draws on it, so it gives no context of its own).
// Events: "progress" (detail.step, detail.fraction or null) while it loads and converts; "load"
// (detail.model, detail.picture: the names taken, null for the built-in ones) once the first
// frame of the files its attributes name is on the canvas; "error" (detail.reason,
// detail.kind: "fetch", "refused", "modules" or "policy") when they cannot be shown, the reason
// then shown in the box; "console" (detail.text) when the viewer's console text changes;
// "recording" (detail.ready) when a stopped run's GIF can be made or no longer can; "message"
// (detail.text, detail.refused) when a file was taken or refused; "ready" once the first run
// has started.
'use strict';

(() => {
  const side = 256;
  const defaultAlt = 'The object turning over its picture';
  // Read now: document.currentScript is set only while this script runs.
  const scriptFolder = document.currentScript
    ? new URL('.', document.currentScript.src).href
    : document.baseURI;

  // A reason the element cannot show what it was asked to, in the words it shows, and its kind.
  class Refusal extends Error {
    constructor(reason, kind) {
      super(reason);
      this.kind = kind;
    }
  }

  // What a site's Content-Security-Policy refused on this page, as the browser reports it:
  // a refused worker or script says nothing else.
  const refusedByPolicy = [];
  document.addEventListener('securitypolicyviolation', (event) => {
    refusedByPolicy.push(`${event.effectiveDirective} refuses ${event.blockedURI || 'it'}`);
  });
  const policyRefusal = (what) => new Refusal(`the site's Content-Security-Policy refuses ${what}` +
    (refusedByPolicy.length > 0 ? ` (${refusedByPolicy.at(-1)})` : ''), 'policy');

  // Each script is loaded once per page (a script element, which a site's script-src allows
  // from its own origin); a module's factory is taken as soon as its script has run.
  const scripts = new Map();
  const loadScript = (url, name) => {
    if (!scripts.has(url)) {
      scripts.set(url, new Promise((resolve, reject) => {
        const script = document.createElement('script');
        script.src = url;
        script.onload = () => resolve(name === undefined ? undefined : window[name]);
        script.onerror = () => reject(refusedByPolicy.some((r) => r.includes(url))
          ? policyRefusal(`the script ${url}`)
          : new Refusal(`${url} could not be loaded`, 'modules'));
        document.head.append(script);
      }));
    }
    return scripts.get(url);
  };

  // From file:// the browser fetches no .wasm: each module's WebAssembly then comes as base64
  // from its .wasm.js script, handed to the module as its binary.
  const fromFiles = (url) => url.startsWith('file:');
  const carriedWasm = async (urlOf, wasm) => {
    await loadScript(urlOf(`${wasm}.js`));
    return window.korvanderWasm[wasm];
  };
  const bytesOf = (base64) => Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));

  // A worker from `url` once it has said it is alive; a policy that refuses it may say nothing
  // but the error event (or, in some browsers, not even that), so it is given a while.
  const workerStartMs = 5000;
  const startedWorker = (url) => new Promise((resolve, reject) => {
    const worker = new Worker(url);  // throws a SecurityError at once for another origin
    const fail = () => {
      clearTimeout(timer);
      worker.terminate();
      reject(policyRefusal(`the worker ${url}`));
    };
    const timer = setTimeout(fail, workerStartMs);
    worker.onmessage = ({ data }) => {
      if (data.kind !== 'alive') return;
      clearTimeout(timer);
      worker.onmessage = worker.onerror = null;
      resolve(worker);
    };
    worker.onerror = (event) => {
      event.preventDefault();
      fail();
    };
  });
  // The worker `file` of the module folder; where the browser starts none from a file (file://,
  // or a folder of another origin), one made from a blob of its text, which `blobSource` gives.
  const folderWorker = async (urlOf, file, blobSource) => {
    try {
      return await startedWorker(urlOf(file));
    } catch (error) {
      if (error.name !== 'SecurityError') throw error;
    }
    return startedWorker(await blobSource());
  };
  const blobUrl = (parts) => URL.createObjectURL(new Blob(parts, { type: 'text/javascript' }));
  const cachedPerFolder = (make) => {
    const made = new Map();
    return (urlOf) => {
      const key = urlOf('');
      if (!made.has(key)) made.set(key, make(urlOf));
      return made.get(key);
    };
  };
  // worker.js's function with both modules' factories and WebAssembly, for a blob worker.
  const conversionBlob = cachedPerFolder((urlOf) => Promise.all([
    loadScript(urlOf('worker.js'), 'korvanderWorker'),
    loadScript(urlOf('korvander_models.js'), 'createKorvanderModels'),
    loadScript(urlOf('korvander_picture.js'), 'createKorvanderPicture'),
    carriedWasm(urlOf, 'korvander_models.wasm'),
    carriedWasm(urlOf, 'korvander_picture.wasm'),
  ]).then(([worker, models, picture, modelsWasm, pictureWasm]) => blobUrl([
    'var _scriptDir;\n',
    `var korvanderWasm = ${JSON.stringify({ 'korvander_models.wasm': modelsWasm, 'korvander_picture.wasm': pictureWasm })};\n`,
    `var createKorvanderModels = ${models};\n`,
    `var createKorvanderPicture = ${picture};\n`,
    `(${worker})(self);\n`])));
  // The viewer's WebAssembly, fetched and compiled once a page, while it streams in (a server
  // that does not call it application/wasm gets it compiled once it is all there), however many
  // elements instantiate it: for a browser that runs the frames on the page's main thread.
  const viewerWasm = cachedPerFolder((urlOf) => {
    const url = urlOf('korvander.wasm');
    if (fromFiles(url)) return carriedWasm(urlOf, 'korvander.wasm').then((base64) => WebAssembly.compile(bytesOf(base64)));
    return WebAssembly.compileStreaming(fetch(url)).catch(async (error) => {
      const response = await fetch(url);
      if (!response.ok) throw new Refusal(`${url} could not be loaded`, 'modules');
      // Not a type the browser streams, or refused: compiling the bytes says which.
      if (error instanceof TypeError) return WebAssembly.compile(await response.arrayBuffer());
      throw error;
    });
  });
  // presenter.js's function with the viewer's factory and WebAssembly, for a blob worker.
  const presenterBlob = cachedPerFolder((urlOf) => Promise.all([
    loadScript(urlOf('presenter.js'), 'korvanderPresenter'),
    loadScript(urlOf('korvander.js'), 'createKorvander'),
    carriedWasm(urlOf, 'korvander.wasm'),
  ]).then(([presenter, factory, wasm]) => blobUrl([
    'var _scriptDir;\n',
    `var korvanderWasm = ${JSON.stringify({ 'korvander.wasm': wasm })};\n`,
    `var createKorvander = ${factory};\n`,
    `(${presenter})(self);\n`])));

  // The viewer's words when its module could not be made, as the element says them.
  const startRefusal = (words) => (/Content.Security.Policy|wasm-eval|wasm-unsafe-eval/i.test(words)
    ? policyRefusal("WebAssembly: its script-src needs 'wasm-unsafe-eval'")
    : new Refusal(`the viewer could not start: ${words}`, 'modules'));

  // The frames (presenter.js) run where the browser can hand the canvas to a worker
  // (transferControlToOffscreen): in a worker of the element's own, which loads the viewer's
  // module, steps it at the mode's pace and draws each frame, so the page's main thread does
  // neither. Elsewhere, or where a site's policy refuses the worker, the element makes the
  // module itself and runs the same function on the main thread, over a message channel, with
  // the canvas's own context. Either way the element posts what it is asked and hears what the
  // frames report (`onState`), in order; `ask` gives a promise of the answer.
  class Frames {
    static async open(canvas, urlOf, onState) {
      const frames = new Frames(onState);
      let worker = null;
      if (typeof canvas.transferControlToOffscreen === 'function') {
        try {
          worker = await folderWorker(urlOf, 'presenter.js', () => presenterBlob(urlOf));
        } catch {
          // Refused or not started: the canvas is still the page's to draw on.
        }
      }
      // On the main thread the module instantiates the page's one compiled WebAssembly.
      const local = worker === null
        ? { context: canvas.getContext('2d'), compiled: viewerWasm(urlOf), factory: loadScript(urlOf('korvander.js'), 'createKorvander') }
        : null;
      if (worker !== null) {
        const offscreen = canvas.transferControlToOffscreen();
        frames.listen(worker);
        worker.postMessage({ kind: 'canvas', canvas: offscreen }, [offscreen]);
      } else {
        local.compiled.catch(() => {});  // told by the frames, once they ask for it
        await local.factory;  // a module script that cannot be loaded is the refusal
        const presenter = await loadScript(urlOf('presenter.js'), 'korvanderPresenter');
        const channel = new MessageChannel();
        presenter(channel.port1, local);
        frames.listen(channel.port2);
        canvas.addEventListener('contextrestored', () => frames.restored());
      }
      const started = new Promise((resolve) => { frames.started = resolve; });
      frames.post('module');
      const answer = await started;
      if (answer.kind === 'failed') {
        worker?.terminate();
        throw answer.refusedAs !== null ? new Refusal(answer.words, answer.refusedAs) : startRefusal(answer.words);
      }
      frames.worker = worker;
      frames.module = local?.module ?? null;
      return { frames, timeLimitMs: answer.timeLimitMs, refused: answer.refused };
    }

    constructor(onState) {
      this.onState = onState;
      this.port = null;
      this.worker = null;
      this.module = null;  // the module, where it runs on the page's main thread
      this.started = null;
      this.asked = new Map();
      this.nextId = 0;
    }

    listen(port) {
      this.port = port;
      port.onmessage = ({ data }) => {
        if (data.kind === 'state') this.onState(data);
        else if (data.kind === 'answer') {
          this.asked.get(data.id)(data);
          this.asked.delete(data.id);
        } else if (data.kind === 'restored') this.restored();
        else if (data.kind === 'ready' || data.kind === 'failed') this.started(data);
      };
    }

    // The canvas has lost its pixels and been given back: the whole frame goes on it again.
    restored() {
      this.post('whole');
      this.post('show');
    }

    get inWorker() { return this.worker !== null; }

    post(kind, fields = {}) { this.port.postMessage({ kind, ...fields }); }

    // One of the module's calls that change the run (kxl_NAME).
    call(name, ...values) { this.post('call', { name, values }); }

    ask(kind, fields = {}, transfer = []) {
      const id = this.nextId++;
      return new Promise((resolve) => {
        this.asked.set(id, resolve);
        this.port.postMessage({ kind, id, ...fields }, transfer);
      });
    }
  }

  // What the page's take() adds to a conversion that failed.
  const lastGoesOn = ' The last model goes on turning.';
  // Which of the files given are models and which pictures, by their suffixes in lower case
  // (web/formats.txt, written in when the element is built).
  const modelKind = /\.(@KXL_MODEL_SUFFIXES@)$/;
  const pictureKind = /\.(@KXL_PICTURE_SUFFIXES@)$/;
  const baseName = (name) => name.slice(name.lastIndexOf('/') + 1);
  // The name a file at an address relative to the document is taken under.
  const fileName = (address) => decodeURIComponent(new URL(address, document.baseURI).pathname.split('/').pop()) || address;

  // The preparation and the picture conversion run in a worker (worker.js), so the page answers
  // and the last good model turns while they work. It is given as long as the native importer
  // (the module's kxl_import_time_limit_ms) and then stopped; it is also dropped once it holds
  // much memory, or after a while idle, so the browser takes that memory back, and made anew for
  // the next file.
  const largeWorkerBytes = 64 << 20;
  const idleMs = 10000;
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

    // Runs one request in the worker: its answer, { timedOut } past the limit, or { failed }.
    async run(request, transfer) {
      clearTimeout(this.idleTimer);
      try {
        this.worker ??= await folderWorker(this.urlOf, 'worker.js', () => conversionBlob(this.urlOf));
      } catch (error) {
        return { failed: error.message, kind: error.kind };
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

  // Right minus left, down minus up.
  const arrows = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
  // A press on the frame that moves less than this many CSS pixels and lets go within this many
  // milliseconds is a tap, not a drag.
  const tapSlop = 6;
  const tapMs = 500;
  // How near the viewport a lazy element starts loading, as for a lazy <img>.
  const lazyMargin = '200px';

  const styles = `
    :host { display: block; position: relative; aspect-ratio: 1 / 1; }
    :host([hidden]) { display: none; }
    :host(:focus-visible) { outline: 2px solid #8ab4f8; outline-offset: 2px; }
    /* Fullscreen: the frame alone on black, at the largest whole scale the screen holds. */
    :host(:fullscreen) { background: #000; }
    .frame { position: absolute; overflow: hidden; background: #000; }
    canvas, .poster {
      display: block;
      position: absolute;
      inset: 0;
      width: 100%;
      height: 100%;
    }
    canvas {
      /* A touch on the frame is a drag in explore mode, never a scroll or a zoom. */
      touch-action: none;
      /* Square pixels at every scale, never blurred. */
      image-rendering: pixelated;
      image-rendering: crisp-edges;
    }
    .poster { object-fit: contain; }
    [hidden] { display: none !important; }
    .message {
      position: absolute;
      inset: 0;
      margin: 0;
      padding: 8px;
      display: flex;
      align-items: center;
      justify-content: center;
      text-align: center;
      overflow: auto;
      color: #d8d8d8;
      font: 13px/1.35 system-ui, sans-serif;
      overflow-wrap: anywhere;
    }
    .message.refused { color: #ffb4a8; background: rgb(0 0 0 / 60%); }
    .controls {
      position: absolute;
      left: 4px;
      bottom: 4px;
      display: flex;
      gap: 4px;
    }
    .controls button {
      width: 44px;
      height: 44px;
      padding: 0;
      border: 1px solid rgb(255 255 255 / 45%);
      border-radius: 6px;
      background: rgb(0 0 0 / 55%);
      color: #fff;
      display: grid;
      place-items: center;
      cursor: pointer;
    }
    .controls button:focus-visible { outline: 2px solid #8ab4f8; outline-offset: 1px; }
    .controls svg { width: 20px; height: 20px; fill: currentColor; }
    :host([mode="explore"]) canvas { cursor: grab; }
    :host([mode="explore"]) canvas:active { cursor: grabbing; }
  `;
  // With a fixed scale the element is as large as its frame: a sheet of its own, switched on and
  // off, so the site's element keeps its own classes and attributes untouched.
  const fixedStyles = `
    :host { display: inline-block; aspect-ratio: auto; }
    .frame { position: relative; }
  `;
  // Constructed style sheets, which a site's style-src need not allow as inline styles; a
  // browser without them takes style elements.
  const sheetOf = (text) => {
    try {
      const sheet = new CSSStyleSheet();
      sheet.replaceSync(text);
      return sheet;
    } catch {
      return null;
    }
  };
  const icons = {
    pause: '<svg viewBox="0 0 20 20" aria-hidden="true"><rect x="4" y="3" width="4" height="14"/><rect x="12" y="3" width="4" height="14"/></svg>',
    play: '<svg viewBox="0 0 20 20" aria-hidden="true"><path d="M5 3l12 7-12 7z"/></svg>',
    stop: '<svg viewBox="0 0 20 20" aria-hidden="true"><rect x="4" y="4" width="12" height="12"/></svg>',
  };

  class KorvanderViewer extends HTMLElement {
    static get observedAttributes() {
      return ['model', 'picture', 'scale', 'mode', 'loop', 'loading', 'poster', 'alt', 'controls'];
    }

    constructor() {
      super();
      const root = this.attachShadow({ mode: 'open' });
      root.innerHTML = '<div class="frame" part="frame">' +
        `<canvas width="${side}" height="${side}" part="screen" role="img"></canvas>` +
        '<img class="poster" part="poster" alt="" hidden>' +
        '<p class="message" part="message" hidden></p>' +
        '<div class="controls" part="controls" hidden>' +
        `<button type="button" class="play" part="play-button" aria-label="Pause">${icons.pause}</button>` +
        `<button type="button" class="stop" part="stop-button" aria-label="Stop">${icons.stop}</button>` +
        '</div></div>';
      const sheets = [sheetOf(styles), sheetOf(fixedStyles)];
      if (sheets.every((sheet) => sheet !== null) && 'adoptedStyleSheets' in root) {
        root.adoptedStyleSheets = sheets;
        this.fixedSheet = sheets[1];
      } else {
        const elements = [styles, fixedStyles].map((text) => Object.assign(document.createElement('style'), { textContent: text }));
        root.prepend(...elements);
        this.fixedSheet = elements[1];
      }
      this.frame = root.querySelector('.frame');
      this.canvas = root.querySelector('canvas');
      this.poster = root.querySelector('.poster');
      this.messageBox = root.querySelector('.message');
      this.controlsBox = root.querySelector('.controls');
      this.playButton = root.querySelector('.play');
      this.playButton.addEventListener('click', () => (this.paused || !this.running ? this.resume() : this.pause()));
      root.querySelector('.stop').addEventListener('click', () => this.stopRun());
      this.module = null;
      // 'new'; 'waiting' for a lazy element to near the viewport; 'starting' while the module
      // is made and the attributes' files are taken (nothing is shown: not the sample in place
      // of the site's model); then 'started', or 'failed' when the module could not be made.
      this.phase = 'new';
      // What keeps the attributes' files from being shown ({ reason, kind }), or null.
      this.failure = null;
      // The names of the files a "load" event will announce once their first frame is shown.
      this.pendingLoad = null;
      this.shownFiles = { model: null, picture: null };  // the names a "load" event gives
      this.firstFrameShown = false;
      // The worker that converts models and pictures, made the first time a file needs it.
      this.conversions = new Conversions((file) => this.moduleUrl(file),
        (name, step) => {
          this.say(`Converting ${name} ... (${step})`, false);
          this.progress(`converting ${name}: ${step}`, null);
        });
      this.job = 0;
      this.frames = null;  // made when the element starts: the canvas goes to them for good
      // What the frames last reported (presenter.js's 'state').
      this.report = { running: false, presented: false, console: null, recordingReady: false,
        recordingNumber: 0, recordingName: '', looping: false };
      // Why the paced run waits rather than steps: the site's pause(), or the element unseen.
      this.sitePaused = false;
      this.explorePaused = false;  // explore mode's own turning, paused by Space, a tap or pause()
      this.seen = false;  // until the first report of the element's place on the screen
      this.waitingToBeSeen = false;
      // Whether the paced run is wanted: set by loop(), cleared by stop(); a script that stopped
      // it is not overruled by the element coming into sight.
      this.looping = false;
      this.shownText = null;
      this.recordingReady = false;
      this.addEventListener('keydown', (event) => this.key(event));
      this.addEventListener('keyup', (event) => this.key(event));
      this.followDrags();
      this.resizing = new ResizeObserver(() => this.fitScale());
      this.seeing = new IntersectionObserver((entries) => {
        this.seen = entries.at(-1).isIntersecting;
        if (!this.seen) this.halt();
        else if (this.waitingToBeSeen) this.loop();
      });
      this.nearing = new IntersectionObserver((entries) => {
        if (entries.at(-1).isIntersecting) this.begin();
      }, { rootMargin: lazyMargin });
      this.shown = () => {
        if (document.hidden) this.halt();
        else if (this.waitingToBeSeen) this.loop();
      };
      this.ready = new Promise((resolve, reject) => {
        this.started = resolve;
        this.failed = reject;
      });
      this.ready.catch(() => {});  // the element says why itself; a page need not listen
      this.showAlt();
    }

    connectedCallback() {
      if (!this.hasAttribute('tabindex')) this.tabIndex = 0;  // Esc reaches a focused viewer
      document.addEventListener('visibilitychange', this.shown);
      this.resizing.observe(this);
      this.seeing.observe(this);
      this.fitScale();
      this.showPoster();
      this.showControls();
      if (this.phase === 'new' || this.phase === 'waiting') {
        if (this.getAttribute('loading') === 'lazy') {
          this.phase = 'waiting';
          this.nearing.observe(this);
        } else {
          this.begin();
        }
      } else {
        this.loop();
      }
    }

    disconnectedCallback() {
      this.resizing.disconnect();
      this.seeing.disconnect();
      this.nearing.disconnect();
      document.removeEventListener('visibilitychange', this.shown);
      this.stop();
      this.conversions.drop();
    }

    attributeChangedCallback(name, before, now) {
      if (before === now) return;
      if (name === 'scale') this.fitScale();
      if (name === 'poster') this.showPoster();
      if (name === 'alt') this.showAlt();
      if (name === 'controls') this.showControls();
      if (name === 'loading' && now !== 'lazy' && this.phase === 'waiting') this.begin();
      // Until the first run, start() reads the files itself.
      if (this.phase !== 'started') return;
      if ((name === 'model' || name === 'picture') && now !== null) this.takeAttribute(name);
      if (name === 'mode' || name === 'loop') {
        this.applyMode();
        this.loop();
      }
    }

    // The start, once: now, or for a lazy element once it nears the viewport.
    begin() {
      if (this.phase !== 'new' && this.phase !== 'waiting') return;
      this.nearing.disconnect();
      this.phase = 'starting';
      this.start().then(this.started, (error) => {
        if (!error.shown) {
          this.phase = 'failed';
          this.fail(error.message, error.kind ?? 'modules');
        }
        this.failed(error);
      });
    }

    async start() {
      const urlOf = (file) => this.moduleUrl(file);
      this.progress('loading the viewer', null);
      const { frames, timeLimitMs, refused } = await Frames.open(this.canvas, urlOf, (state) => this.heard(state));
      this.frames = frames;
      this.module = frames.module;
      this.conversions.timeLimitMs = timeLimitMs;
      if (refused !== null) this.say(refused, true);
      const refusal = await this.takeAttributes(['picture', 'model']);
      // Started either way, so that the site may give other files.
      this.phase = 'started';
      this.applyMode();
      if (refusal !== null) throw Object.assign(new Refusal(this.failure.reason, this.failure.kind), { shown: true });
      this.run();
      this.dispatchEvent(new CustomEvent('ready'));
    }

    // The files the attributes NAMES give, in turn: null once all are shown, else the refusal
    // (said and shown in the box).
    async takeAttributes(names) {
      for (const name of names) {
        if (!this.hasAttribute(name)) continue;
        const result = await this.takeUrl(this.getAttribute(name));
        if (result.refused) {
          // A site's element shows no last model in its place.
          this.fail(result.text.replace(lastGoesOn, '').trim(), result.kind ?? 'refused', true);
          return result;
        }
      }
      this.failure = null;
      const named = (name) => (this.hasAttribute(name) ? fileName(this.getAttribute(name)) : null);
      this.shownFiles = { model: named('model'), picture: named('picture') };
      this.pendingLoad = { ...this.shownFiles };
      return null;
    }

    // A model or picture attribute changed after the start: shown in place of the last, or the
    // reason it cannot be shown.
    async takeAttribute(name) {
      const refusal = await this.takeAttributes([name]);
      if (refusal === null) {
        this.firstFrameShown = false;
        this.showMessage(null);
        this.showFrame();
        this.loop();
      }
    }

    // Where the module files are: beside this script, or in the "modules" folder when it is of
    // the page's own origin; any other is refused, since a script loaded from there would run
    // as the page's own.
    moduleFolder() {
      const folder = this.getAttribute('modules');
      if (folder === null) return scriptFolder;
      const page = new URL(document.baseURI);
      const url = new URL(folder.endsWith('/') ? folder : `${folder}/`, page);
      if (url.protocol !== page.protocol || url.origin !== page.origin) {
        throw new Refusal(`modules="${folder}" is refused: the module files are taken only from this ` +
          `site's own origin (${page.origin === 'null' ? page.protocol : page.origin}) or from beside korvander-viewer.js`, 'modules');
      }
      return url.href;
    }

    moduleUrl(file) { return new URL(file, this.moduleFolder()).href; }


    say(text, refused) {
      if (refused) console.warn(`korvander-viewer: ${text}`);
      this.dispatchEvent(new CustomEvent('message', { detail: { text, refused } }));
    }

    progress(step, fraction) {
      this.dispatchEvent(new CustomEvent('progress', { detail: { step, fraction } }));
      if (!this.firstFrameShown && this.failure === null && this.poster.hidden) this.showMessage(`${step[0].toUpperCase()}${step.slice(1)} ...`);
    }

    // The files cannot be shown: said (unless it has been), announced, and the reason in the
    // box in place of any frame (over the poster, if there is one).
    fail(reason, kind, said = false) {
      this.failure = { reason, kind };
      this.pendingLoad = null;
      this.halt();
      if (!said) this.say(reason, true);
      this.dispatchEvent(new CustomEvent('error', { detail: { reason, kind } }));
      this.canvas.hidden = true;
      this.showPoster();
      this.showMessage(reason, true);
    }

    // TEXT in the box over the frame (a refusal stands out and is announced), or none.
    showMessage(text, refused = false) {
      const box = this.messageBox;
      box.hidden = text === null;
      box.textContent = text ?? '';
      box.classList.toggle('refused', refused);
      if (refused) box.setAttribute('role', 'alert');
      else box.removeAttribute('role');
    }

    showPoster() {
      const address = this.getAttribute('poster');
      const wanted = address !== null && (!this.firstFrameShown || this.failure !== null);
      if (wanted) {
        this.poster.loading = this.getAttribute('loading') === 'lazy' ? 'lazy' : 'eager';
        const url = new URL(address, document.baseURI).href;
        if (this.poster.src !== url) this.poster.src = url;
      }
      this.poster.hidden = !wanted;
    }

    showAlt() {
      this.canvas.setAttribute('aria-label', this.getAttribute('alt') || defaultAlt);
    }

    showControls() {
      this.controlsBox.hidden = !this.hasAttribute('controls');
      this.showPlayState();
    }

    showPlayState() {
      const playing = this.frames !== null && this.running && !this.paused;
      const label = playing ? 'Pause' : 'Play';
      if (this.playButton.getAttribute('aria-label') !== label) {
        this.playButton.setAttribute('aria-label', label);
        this.playButton.innerHTML = playing ? icons.pause : icons.play;
      }
    }

    // The frame goes on the canvas (only the rectangle that changed since the last frame drawn,
    // unless the canvas lost its pixels); the frames say when it is there.
    showFrame() {
      if (this.failure === null) this.frames.post('show');
    }

    // What the frames report. The first frame of the attributes' files hides the poster and the
    // box's text, and is announced; then the console text, and whether a stopped run's GIF can
    // be made. Events go out only when they change: the page rewriting the same text would still
    // lay itself out again.
    heard(state) {
      this.report = state;
      if (state.drew && this.failure === null) {
        if (state.presented && !this.firstFrameShown) {
          this.firstFrameShown = true;
          this.canvas.hidden = false;
          this.showPoster();
          this.showMessage(null);
        }
        if (this.pendingLoad !== null && this.firstFrameShown) {
          const detail = this.pendingLoad;
          this.pendingLoad = null;
          this.dispatchEvent(new CustomEvent('load', { detail }));
        }
      }
      if (state.console !== this.shownText) {
        this.shownText = state.console;
        this.dispatchEvent(new CustomEvent('console', { detail: { text: state.console } }));
      }
      if (state.recordingReady !== this.recordingReady) {
        this.recordingReady = state.recordingReady;
        this.dispatchEvent(new CustomEvent('recording', { detail: { ready: state.recordingReady } }));
      }
      if (!state.looping) this.showPlayState();
    }

    // The first `rows` rows of the frame as the canvas holds them (RGBA), once every frame
    // drawn so far is on it.
    async framePixels(rows = side) {
      await this.ready;
      return new Uint8ClampedArray((await this.frames.ask('pixels', { rows })).bytes.buffer);
    }

    // For scripted runs and the downloads: where the frame shown stands (its angles, packed as
    // kxl_angles packs them, the presents so far, its number, the model's name, and with `rows`
    // its first rows as the canvas holds them), the kept run's frames and the worker's time
    // limit, asked of the module where it runs.
    async inspect(rows = 0) {
      if (this.frames === null) await this.ready;
      const { kind, id, pixels, ...answer } = await this.frames.ask('inspect', { rows });
      return { ...answer, running: this.report.running, recordingNumber: this.report.recordingNumber,
        ...(rows > 0 ? { pixels: new Uint8ClampedArray(pixels.buffer) } : {}) };
    }

    // The module's bytes: "objectImage" and "picture" (the files shown), "indexes" (the first
    // `rows` rows of the frame shown, as palette indexes) or "kept" (the kept run's frames, as
    // the downloads' encoders take them).
    async moduleBytes(which, rows = side) {
      if (this.frames === null) await this.ready;
      const answer = await this.frames.ask(which === 'kept' ? 'kept' : 'bytes', { which, rows });
      return answer.bytes;
    }

    // The CSS side of the frame in `room` CSS pixels: the largest whole number of device pixels
    // per frame pixel that fits, so every pixel stays square and sharp; where not even one does,
    // the largest whole number of device pixels that fits (drawn pixelated, never blurred).
    sideFitting(room) {
      const ratio = window.devicePixelRatio || 1;
      // A 64th of a CSS pixel, the layout's own unit: a box sized by this reads back rounded
      // to it (341.328 px for 1024 device pixels at 3).
      const devices = Math.max(1, Math.floor((room + 1 / 64) * ratio));
      const scale = Math.floor(devices / side);
      return (scale >= 1 ? side * scale : devices) / ratio;
    }

    fitScale() {
      const fixed = /^[1-9][0-9]?$/.test(this.getAttribute('scale') ?? '')
        ? Number(this.getAttribute('scale')) : 0;
      this.fixedSheet.disabled = fixed === 0;
      const frame = this.frame.style;
      if (fixed > 0) {
        frame.width = frame.height = `${side * fixed}px`;
        frame.left = frame.top = '';
        return;
      }
      // Centred in the content box on whole device pixels. The computed style gives that box
      // unrounded; clientWidth would round 341.33 px down and lose a whole scale.
      const ratio = window.devicePixelRatio || 1;
      const style = getComputedStyle(this);
      const width = parseFloat(style.width) || 0;
      const height = parseFloat(style.height) || 0;
      const shown = this.sideFitting(Math.min(width, height));
      const at = (padding, room) => padding + Math.max(0, Math.floor(((room - shown) / 2) * ratio)) / ratio;
      frame.width = frame.height = `${shown}px`;
      frame.left = `${at(parseFloat(style.paddingLeft) || 0, width)}px`;
      frame.top = `${at(parseFloat(style.paddingTop) || 0, height)}px`;
    }

    // Whether the paced run may step now: started and shown, seen, and not paused by the site.
    get canStep() {
      return this.phase === 'started' && this.failure === null && this.isConnected && !document.hidden &&
        this.seen && !this.sitePaused;
    }

    get running() { return this.frames !== null && this.report.running; }

    // Paused by the site (pause(), the play button) or, in explore mode, its own turning paused.
    get paused() { return this.mode === 'explore' ? this.explorePaused : this.sitePaused; }

    // The paced run (presenter.js's): frame steps at the mode's pace while the element may step;
    // while it may not it waits, and goes on from where it was.
    loop() {
      if (this.phase !== 'started' || this.failure !== null) return;
      this.showPlayState();
      this.looping = true;
      // Unseen or hidden: the observers call again once it is seen.
      this.waitingToBeSeen = !this.canStep && !this.sitePaused;
      this.frames.post('loop', { pace: this.canStep });
    }

    // The paced run waits, to go on when seen again.
    halt() {
      if (this.frames === null) return;
      const wanted = this.looping || this.waitingToBeSeen;
      this.stop();
      this.waitingToBeSeen = wanted && !this.sitePaused && this.phase === 'started' && this.failure === null;
    }

    stop() {
      this.looping = false;
      this.waitingToBeSeen = false;
      if (this.frames !== null) this.frames.post('stop');
    }

    // One frame step without pacing (for scripted runs): a promise of true while the viewer goes
    // on, kept once the frame is on the canvas.
    async step() {
      const { running } = await this.frames.ask('step');
      if (!running) this.showPlayState();
      return running;
    }

    run() {
      if (this.phase !== 'started' || this.failure !== null) return;
      this.frames.call('start');
      this.explorePaused = false;
      this.loop();
    }

    // The site's pause: the paced run waits (in explore mode, its own turning), as with the
    // play / pause button.
    pause() {
      if (this.frames === null) return;
      if (this.mode === 'explore') {
        if (!this.explorePaused) this.togglePause();
      } else {
        this.sitePaused = true;
        this.stop();
      }
      this.showPlayState();
    }

    // Goes on where pause() left it; a run that has stopped starts again.
    resume() {
      if (this.frames === null) return;
      if (!this.running) {
        this.sitePaused = false;
        this.run();
      } else if (this.mode === 'explore') {
        if (this.explorePaused) this.togglePause();
      } else {
        this.sitePaused = false;
        this.loop();
      }
      this.showPlayState();
    }

    togglePause() {
      this.frames.call('pause');
      this.explorePaused = !this.explorePaused;
      this.showPlayState();
    }

    // The stop button: an Esc press, which the viewer reads at its next frame (and stops with
    // 03), however short the press.
    stopRun() {
      if (!this.running) return;
      this.frames.call('key', 1, 1);
      this.frames.call('key', 1, 0);
      if (this.sitePaused) this.resume();
      else this.loop();
    }

    get mode() { return this.getAttribute('mode') ?? 'turn'; }

    // The module's mode and loop from the attributes: only mode="run" stops by itself, at frame
    // 1000, unless `loop` is set. Explore mode taken up during a run goes on from where its turn
    // stands; left, the specified run starts anew.
    applyMode() {
      const given = this.getAttribute('mode');
      if (given !== null && given !== 'run' && given !== 'explore') {
        this.say(`mode "${given}" is not one this viewer has ("run" or "explore"): it turns as without one`, true);
      }
      const explore = given === 'explore';
      this.explorePaused = false;
      this.frames.call('set_mode', explore ? 1 : 0, given !== 'run' || this.hasAttribute('loop') ? 1 : 0);
    }

    // Esc (held or pressed) stops the run with 03. In explore mode the arrow keys turn the
    // model and Space pauses and resumes its own turning.
    key(event) {
      if (this.frames === null || (event.type !== 'keydown' && event.type !== 'keyup')) return;
      const escape = event.key === 'Escape';
      if (escape && event.type === 'keydown') event.preventDefault();
      if (this.mode === 'explore' && event.type === 'keydown') {
        const arrow = arrows[event.key];
        if (arrow) {
          this.frames.call('arrows', arrow[0], arrow[1]);
          event.preventDefault();
        } else if (event.key === ' ') {
          if (!event.repeat) this.togglePause();
          event.preventDefault();
        }
      }
      this.frames.call('key', escape ? 1 : 0, event.type === 'keydown' ? 1 : 0);
    }

    // A drag on the frame in explore mode (mouse, pen or finger, through Pointer Events): the
    // pointer's moves as frame pixels, whatever the frame's scale, the fractions kept for the
    // next move. A press that hardly moves and lets go soon is a tap: it pauses and resumes
    // the turning, as Space does.
    followDrags() {
      const canvas = this.canvas;
      let dragging = null;
      let lastX = 0;
      let lastY = 0;
      let carriedX = 0;
      let carriedY = 0;
      let moved = 0;
      let downAt = 0;
      canvas.addEventListener('pointerdown', (event) => {
        if (this.mode !== 'explore' || this.frames === null || dragging !== null || event.button !== 0) return;
        dragging = event.pointerId;
        lastX = event.clientX;
        lastY = event.clientY;
        carriedX = carriedY = 0;
        moved = 0;
        downAt = event.timeStamp;
        canvas.setPointerCapture(event.pointerId);
        this.focus();
        event.preventDefault();
      });
      canvas.addEventListener('pointermove', (event) => {
        if (event.pointerId !== dragging) return;
        const perCssPixel = side / canvas.getBoundingClientRect().width;
        moved += Math.hypot(event.clientX - lastX, event.clientY - lastY);
        carriedX += (event.clientX - lastX) * perCssPixel;
        carriedY += (event.clientY - lastY) * perCssPixel;
        lastX = event.clientX;
        lastY = event.clientY;
        const dx = Math.trunc(carriedX);
        const dy = Math.trunc(carriedY);
        if (dx !== 0 || dy !== 0) {
          this.frames.call('turn', dx, dy);
          carriedX -= dx;
          carriedY -= dy;
        }
      });
      canvas.addEventListener('pointerup', (event) => {
        if (event.pointerId !== dragging) return;
        dragging = null;
        if (moved < tapSlop && event.timeStamp - downAt < tapMs && this.mode === 'explore') this.togglePause();
      });
      canvas.addEventListener('pointercancel', (event) => {
        if (event.pointerId === dragging) dragging = null;
      });
    }

    // The stopped run's GIF, as the native recorder writes it, encoded only now from the kept
    // frames: a promise, refused with the reason when there is none.
    async recordingGif(scale = 1) {
      await this.ready;
      const answer = await this.frames.ask('gif', { scale });
      if (answer.failure !== undefined) throw new Error(answer.failure);
      return answer.bytes;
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
      const name = fileName(address);
      let buffer;
      try {
        buffer = await this.fetched(url, name);
      } catch (error) {
        // The browser's own words for a page opened from a file say nothing of why.
        const why = url.protocol === 'file:'
          ? 'a page opened from a file (file://) may not fetch other files: serve its folder over http, or drop the file on the page'
          : error.message;
        const result = { text: `${name} could not be fetched: ${why}`, refused: true, kind: 'fetch' };
        this.say(result.text, true);
        return result;
      }
      return this.takeFiles([{ name, buffer }]);
    }

    // The body at URL, its progress told as it comes where the server gives its length.
    async fetched(url, name) {
      const step = `fetching ${name}`;
      this.progress(step, null);
      const response = await fetch(url);
      if (!response.ok) throw new Error(`${response.status} ${response.statusText}`);
      const length = Number(response.headers.get('Content-Length'));
      if (!(length > 0) || response.body === null) return response.arrayBuffer();
      const reader = response.body.getReader();
      const parts = [];
      let received = 0;
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        parts.push(value);
        received += value.length;
        this.progress(step, Math.min(1, received / length));
      }
      return new Blob(parts).arrayBuffer();
    }

    // Files given together ({ name, buffer }): the first model, with every other file given for
    // its references, and the first picture that is not one of its textures. Models and PNG or
    // JPEG pictures are converted in the worker; the last good ones go on turning meanwhile, and
    // if they are refused. A .kvx and a .scx go to the viewer as they are, with no worker.
    async takeFiles(files) {
      const mine = ++this.job;
      // A newer file replaces the one in the works.
      if (this.conversions.working) this.conversions.drop();
      const lower = (f) => f.name.toLowerCase();
      const models = files.filter((f) => modelKind.test(lower(f)));
      const pictures = files.filter((f) => pictureKind.test(lower(f)));
      const finish = (text, refused, kind = 'refused') => {
        this.say(text, refused);
        this.loop();
        return { text, refused, kind };
      };
      if (models.length === 0 && pictures.length === 0) {
        return finish(`${files.map((f) => f.name).join(', ')}: not a file this page reads: a ` +
          'model is @KXL_MODEL_NAMES@ (with the files it refers to), a picture ' +
          '@KXL_PICTURE_NAMES@', true);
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
      // The viewer's own files go to it as they are: a .kvx (its object image) and a .scx.
      const kvx = model !== null && /\.kvx$/i.test(model);
      const scx = picture !== null && /\.scx$/i.test(picture);
      const converted = { model: kvx ? null : model, picture: scx ? null : picture };
      const words = models.slice(1).map((m) => `${m.name}: not shown: one model is shown at a time\n`);
      let result = { model: null, picture: null };
      if (converted.model !== null || converted.picture !== null) {
        const sent = files.filter((f) => (f.name === picture ? !scx : converted.model !== null));
        result = await this.conversions.run({ ...converted, files: sent }, sent.map((f) => f.buffer));
        if (mine !== this.job) return { text: '', refused: true };
        if (result.timedOut || result.failed) {
          const name = model ?? picture;
          return finish(result.timedOut
            ? `${name}: stopped after ${this.conversions.timeLimitMs / 1000} s, the longest the page ` +
              'gives a file (as the native tools do): it may be damaged, or too large to convert ' +
              `here.${lastGoesOn}`
            : `${name}: the conversion stopped (${result.failed}).${lastGoesOn}`, true, result.kind);
        }
      }
      let refused = false;
      const show = async (answer, name, isPicture) => {
        if (answer.refused) {
          words.push(`${answer.message}\n`);
          refused = true;
          return;
        }
        const taken = await this.frames.ask('take', { bytes: answer.bytes, name, picture: isPicture }, [answer.bytes]);
        words.push(taken.shown ? answer.message + taken.message : taken.message);
        refused ||= !taken.shown;
      };
      const asItIs = (name) => files.find((f) => f.name === name).buffer;
      if (kvx) {
        // Its counts, as the chain says them of the object images it makes; said only once the
        // viewer has taken it.
        const bytes = asItIs(model);
        const header = new DataView(bytes, 0, Math.min(4, bytes.byteLength));
        const counts = bytes.byteLength < 4 ? ': it holds no object'
          : ` with ${header.getUint16(0, true).toLocaleString('en')} faces and ${header.getUint16(2, true).toLocaleString('en')} vertices`;
        await show({ message: `${model}: the object image is shown${counts}\n`, bytes }, model, false);
      }
      if (result.model !== null) await show(result.model, model, false);
      if (result.picture !== null) await show(result.picture, picture, true);
      if (scx) await show({ message: '', bytes: asItIs(picture) }, picture, true);
      // What is shown now, announced by a "load" event once its first frame is on the canvas,
      // as for the attributes' files: a script that hands the element a file waits on it.
      if (!refused) {
        this.shownFiles = { model: model ?? this.shownFiles.model, picture: picture ?? this.shownFiles.picture };
        this.pendingLoad = { ...this.shownFiles };
      }
      return finish(words.join(''), refused);
    }
  }


  if (!customElements.get('korvander-viewer')) customElements.define('korvander-viewer', KorvanderViewer);
})();
