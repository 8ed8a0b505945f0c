// The frames of a <korvander-viewer>: the viewer's module (korvander.js) stepped at the mode's
// pace and each frame put on the canvas. Where the canvas can be handed to a worker, this runs
// in the element's own, so the page's main thread only forwards what the element is asked and
// hears what it reports; elsewhere, or where a site's policy refuses the worker, the element
// runs the same function on the main thread over a message channel, with the canvas's context,
// the page's compiled WebAssembly and the module's factory, and the module made is given back
// to it (local.module).
//
// The element posts { kind, ... }, answered in order: 'module' gives 'ready' or 'failed' once
// the module is loaded; 'call' makes one of the module's calls that change the run; 'loop' steps
// paced (while `pace`), 'stop' stops that, 'show' puts the frame; the others answer { kind:
// 'answer', id, ... }. It says 'state' when what the element shows changes (the console text,
// whether a run goes on, the first frame, the kept run).
//
// It says { kind: 'alive' } first: the element hands the canvas over only then, since a policy
// may refuse the worker without a word. From file://, where the browser starts no worker from a
// file, the same function runs in a worker made from a blob of its text, with the module's
// script and its WebAssembly as base64 (self.korvanderWasm).
'use strict';

function korvanderPresenter(scope, local = null) {
  // The mode's refresh lasts 20/1007 s (50.35 Hz); the frame steps follow that, not the
  // display's own refresh rate.
  const refreshMs = 20000 / 1007;
  const side = 256;
  let module = null;
  let context = local?.context ?? null;
  let image = null;
  let wholeFrame = true;
  let timer = null;
  let looping = false;
  let owed = 0;
  let last = null;
  let told = null;
  const say = (message, transfer = []) => scope.postMessage(message, transfer);
  const text = (pointer) => module.UTF8ToString(pointer);
  const copyOut = (at, size) => module.HEAPU8.slice(at, at + size);

  // What the element shows from the module: told only when it changed, so a frame that changes
  // nothing else costs the page nothing.
  const tell = (drew = false) => {
    const now = {
      running: module._kxl_running() === 1,
      presented: module._kxl_presents() > 0,
      console: text(module._kxl_console()),
      recordingReady: module._kxl_recording_ready() === 1,
      recordingNumber: module._kxl_recording_number(),
      recordingName: text(module._kxl_recording_name()),
      looping,
    };
    if (!drew && told !== null && Object.keys(now).every((key) => now[key] === told[key])) return;
    told = now;
    say({ kind: 'state', drew, ...now });
  };

  // The rectangle of the RGBA frame that changed since the last frame drawn (all of it once the
  // canvas has lost its pixels), put straight from the module's memory through an ImageData made
  // again only when the memory has grown (which leaves the old view empty).
  const show = () => {
    const rgba = module._kxl_frame_rgba();
    const changed = module._kxl_frame_changed();
    const heap = module.HEAPU8;
    if (image === null || image.data.buffer !== heap.buffer || image.data.byteOffset !== rgba) {
      image = new ImageData(new Uint8ClampedArray(heap.buffer, rgba, side * side * 4), side, side);
    }
    if (wholeFrame) {
      context.putImageData(image, 0, 0);
      wholeFrame = false;
    } else if (changed !== -1) {
      context.putImageData(image, 0, 0, changed & 255, (changed >> 8) & 255, ((changed >> 16) & 255) + 1,
        (changed >>> 24) + 1);
    }
  };

  // Paced run: whole refresh periods of elapsed time become frame steps. A timer wakes it when
  // the next frame is due, rather than requestAnimationFrame at every display refresh, and only
  // the last of the frames a wake-up took is drawn.
  const tick = () => {
    timer = null;
    if (!looping) return;
    const now = performance.now();
    if (last !== null) owed += now - last;
    last = now;
    // After a pause go on from now rather than racing to catch up.
    if (owed > 5 * refreshMs) owed = refreshMs;
    let running = module._kxl_running() === 1;
    let stepped = false;
    while (running && owed >= refreshMs) {
      owed -= refreshMs;
      running = module._kxl_frame() === 1;
      stepped = true;
    }
    if (stepped) show();
    if (running) {
      timer = setTimeout(tick, Math.max(0, refreshMs - owed));
    } else {
      looping = false;
    }
    tell(stepped && !told.presented);
  };
  const stop = () => {
    clearTimeout(timer);
    timer = null;
    looping = false;
    last = null;
  };

  // The module: on the main thread from the element's compiled WebAssembly and factory; in the
  // worker from beside this file (or from the blob, from file://), its WebAssembly compiled while
  // it streams in where the server calls it application/wasm.
  const beside = (file) => new URL(file, scope.location.href).href;
  const compileBeside = () => {
    const carried = scope.korvanderWasm?.['korvander.wasm'];
    if (carried !== undefined) return WebAssembly.compile(Uint8Array.from(atob(carried), (c) => c.charCodeAt(0)));
    const wasm = beside('korvander.wasm');
    return WebAssembly.compileStreaming(fetch(wasm)).catch(async (error) => {
      const response = await fetch(wasm);
      if (!response.ok) throw Object.assign(new Error(`${wasm} could not be loaded`), { unloaded: true });
      if (error instanceof TypeError) return WebAssembly.compile(await response.arrayBuffer());
      throw error;
    });
  };
  const factoryBeside = () => {
    if (typeof scope.createKorvander !== 'function') {
      const script = beside('korvander.js');
      try {
        scope.importScripts(script);
      } catch {
        throw Object.assign(new Error(`${script} could not be loaded`), { unloaded: true });
      }
    }
    return scope.createKorvander;
  };
  const load = async () => {
    const compiled = local?.compiled ?? compileBeside();
    compiled.catch(() => {});  // told below, once the module asks for it
    const factory = local === null ? factoryBeside() : await local.factory;
    let refused;
    const compileRefused = new Promise((resolve, reject) => { refused = reject; });
    return Promise.race([compileRefused, factory({
      instantiateWasm: (imports, done) => {
        compiled.then((made) => WebAssembly.instantiate(made, imports).then((instance) => done(instance, made)))
          .catch(refused);
        return {};
      },
    })]);
  };

  // Files the element's conversions gave (or a .kvx or .scx as it came), copied into the
  // module's input buffer: shown (0) or refused, with the module's words either way. A file
  // larger than the viewer takes, or than the module's memory holds, gets no buffer.
  const take = ({ bytes, name, picture }) => {
    const given = new Uint8Array(bytes);
    const largest = module._kxl_largest_input();
    if (given.length > largest) {
      return { shown: false, message: `${name} cannot be shown: it has ${given.length.toLocaleString('en')} bytes, ` +
        `more than the ${largest.toLocaleString('en')} the viewer takes\n` };
    }
    const input = module._kxl_input(given.length);
    if (input === 0 && given.length > 0) {
      return { shown: false, message: `${name} cannot be shown: the page has no memory left for its ` +
        `${given.length.toLocaleString('en')} bytes\n` };
    }
    module.HEAPU8.set(given, input);  // read HEAPU8 after the call
    const size = module.lengthBytesUTF8(name) + 1;
    const at = module._malloc(size);
    module.stringToUTF8(name, at, size);
    const shown = (picture ? module._kxl_show_picture(at) : module._kxl_take_object_image(at)) === 0;
    module._free(at);
    return { shown, message: text(module._kxl_message()) };
  };

  // The calls that change the run, and the answers the element and its scripts ask for.
  const calls = new Set(['start', 'key', 'arrows', 'turn', 'pause', 'set_mode']);
  const answers = {
    step: () => {
      const running = module._kxl_frame() === 1;
      show();
      return { running };
    },
    take,
    // Where the frame shown stands, with its first `rows` rows as the canvas holds them.
    inspect: ({ rows }) => ({ presents: module._kxl_presents(), angles: module._kxl_angles(),
      frameNumber: module._kxl_frame_number(), modelName: text(module._kxl_model_name()),
      recordingFrames: module._kxl_recording_frames(), timeLimitMs: module._kxl_import_time_limit_ms(),
      pixels: rows > 0 ? context.getImageData(0, 0, side, rows).data : null }),
    bytes: ({ which, rows }) => {
      const sizes = { objectImage: module._kxl_object_image_size(), picture: module._kxl_picture_size(), indexes: rows * side };
      const at = { objectImage: module._kxl_object_image, picture: module._kxl_picture, indexes: module._kxl_frame_indexes }[which]();
      return { bytes: copyOut(at, sizes[which]) };
    },
    gif: ({ scale }) => {
      const size = module._kxl_encode_recording(scale);
      if (size === 0) return { failure: text(module._kxl_message()) };
      return { bytes: copyOut(module._kxl_recording(), size) };
    },
    // The kept run's frames for the downloads' encoders, copied out and the module's copy
    // given back at once.
    kept: () => {
      const size = module._kxl_export_recording();
      const bytes = copyOut(module._kxl_exported(), size);
      module._kxl_forget_export();
      return { bytes };
    },
    // The first `rows` rows of the canvas, after every frame put before the request.
    pixels: ({ rows }) => ({ bytes: context.getImageData(0, 0, side, rows).data }),
  };

  // The module is loaded as the frames start (in the worker, while the element hands the canvas
  // over).
  const loading = load();
  loading.catch(() => {});

  scope.onmessage = async ({ data }) => {
    const { kind } = data;
    if (kind === 'canvas') {
      context = data.canvas.getContext('2d');
      data.canvas.addEventListener('contextrestored', () => say({ kind: 'restored' }));
    } else if (kind === 'module') {
      try {
        module = await loading;
      } catch (error) {
        // The element's own refusals keep their kind; a file not loaded is the modules'.
        const refusedAs = error?.unloaded === true ? 'modules' : (local !== null && error?.kind) || null;
        say({ kind: 'failed', words: String(error?.message ?? error), refusedAs });
        return;
      }
      if (local !== null) local.module = module;
      const refused = module._kxl_use_sample() !== 0;
      say({ kind: 'ready', timeLimitMs: module._kxl_import_time_limit_ms(), refused: refused ? text(module._kxl_message()) : null });
    } else if (kind === 'whole') {
      wholeFrame = true;
    } else if (kind === 'call' && calls.has(data.name)) {
      module[`_kxl_${data.name}`](...data.values);
      tell();
    } else if (kind === 'show') {
      show();
      tell(true);
    } else if (kind === 'loop') {
      show();
      owed = 0;
      last = performance.now();
      if (!looping && data.pace && module._kxl_running() === 1) {
        looping = true;
        timer = setTimeout(tick, refreshMs);
      }
      tell(true);
    } else if (kind === 'stop') {
      stop();
      tell();
    } else if (answers[kind] !== undefined) {
      // What changed is told before the answer, so the element has shown it once it has the
      // answer.
      const answer = { kind: 'answer', id: data.id, ...answers[kind](data) };
      tell(kind === 'step');
      say(answer, [answer.bytes?.buffer, answer.pixels?.buffer].filter((b) => b !== undefined));
    }
  };
  if (!local) say({ kind: 'alive' });
}

if (typeof WorkerGlobalScope !== 'undefined' && self instanceof WorkerGlobalScope) korvanderPresenter(self);
