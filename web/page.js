// The page: runs the module's viewer at the mode's refresh, shows each presented frame on the
// canvas and the viewer's console text under it, and hands dropped or chosen files to the chain:
// models and pictures are converted in a worker (worker.js), the viewer stays here.
'use strict';

(async () => {
  // The mode's refresh lasts 20/1007 s (50.35 Hz); the frame steps follow that, not the
  // display's own refresh rate.
  const refreshMs = 20000 / 1007;
  const side = 256;

  const canvas = document.getElementById('screen');
  const context = canvas.getContext('2d');
  const consoleText = document.getElementById('console');
  const message = document.getElementById('message');
  const module = await createKorvander();

  const text = (pointer) => module.UTF8ToString(pointer);
  // The module's RGBA frame is put on the canvas straight from its memory, through an ImageData
  // over it, made again only when the memory has grown (which leaves the old view empty); only
  // the rectangle that changed since the last frame drawn, unless the canvas lost its pixels.
  let image = null;
  let wholeFrame = true;
  canvas.addEventListener('contextrestored', () => { wholeFrame = true; showFrame(); });
  const showFrame = () => {
    const rgba = module._kxl_frame_rgba();
    const changed = module._kxl_frame_changed();
    if (image === null || image.data.buffer !== module.HEAPU8.buffer || image.data.byteOffset !== rgba) {
      image = new ImageData(new Uint8ClampedArray(module.HEAPU8.buffer, rgba, side * side * 4), side, side);
    }
    if (wholeFrame) {
      context.putImageData(image, 0, 0);
      wholeFrame = false;
    } else if (changed !== -1) {
      context.putImageData(image, 0, 0, changed & 255, (changed >> 8) & 255,
        ((changed >> 16) & 255) + 1, (changed >>> 24) + 1);
    }
  };
  const gifButton = document.getElementById('download-gif');
  // The console text, and the GIF button once a run has stopped with its recording. The page is
  // touched only when they change: rewriting the same text still lays the page out again.
  let shownText = null;
  const showConsole = () => {
    const now = text(module._kxl_console());
    if (now !== shownText) {
      consoleText.textContent = now;
      shownText = now;
    }
    const noRecording = module._kxl_recording_ready() === 0;
    if (gifButton.disabled !== noRecording) gifButton.disabled = noRecording;
  };
  const say = (words, refused) => {
    message.textContent = words;
    message.classList.toggle('refused', refused);
  };

  // The largest whole number of device pixels per frame pixel that fits beside what the rest of
  // the page really takes, so every pixel stays square and sharp.
  const fitScale = () => {
    const main = document.querySelector('main');
    const title = main.querySelector('h1').getBoundingClientRect().height + 12;
    const panel = main.querySelector('.panel').getBoundingClientRect();
    const beside = window.matchMedia('(min-aspect-ratio: 4/3)').matches;
    // Beside: the width the panel leaves and the height below the title. Below: the width, and
    // the height the title and the panel leave.
    const room = beside
      ? Math.min(main.clientWidth - 32 - 24 - panel.width, window.innerHeight - 32 - title)
      : Math.min(main.clientWidth - 32, window.innerHeight - 32 - title - panel.height - 8);
    const ratio = window.devicePixelRatio || 1;
    const scale = Math.max(1, Math.floor((room * ratio) / side));
    canvas.style.width = canvas.style.height = `${(side * scale) / ratio}px`;
  };
  window.addEventListener('resize', fitScale);
  fitScale();

  // Paced run: whole refresh periods of elapsed time become frame steps.
  let looping = false;
  let owed = 0;
  let last = null;
  const tick = (now) => {
    if (!looping) return;
    if (last !== null) owed += now - last;
    last = now;
    // After a pause (a hidden tab) go on from now rather than racing to catch up.
    if (owed > 5 * refreshMs) owed = refreshMs;
    let running = module._kxl_running() === 1;
    let stepped = false;
    while (running && owed >= refreshMs) {
      owed -= refreshMs;
      running = module._kxl_frame() === 1;
      stepped = true;
    }
    // Only the last of the frames this display refresh took can be seen.
    if (stepped) showFrame();
    showConsole();
    if (running) {
      requestAnimationFrame(tick);
    } else {
      looping = false;
    }
  };
  const loop = () => {
    showFrame();
    showConsole();
    owed = 0;
    last = null;
    if (!looping && module._kxl_running() === 1) {
      looping = true;
      requestAnimationFrame(tick);
    }
  };
  const runAgain = () => {
    module._kxl_start();
    loop();
  };

  document.addEventListener('keydown', (event) => {
    if (event.key === 'Escape') event.preventDefault();
    module._kxl_key(event.key === 'Escape' ? 1 : 0, 1);
  });
  document.addEventListener('keyup', (event) => {
    module._kxl_key(event.key === 'Escape' ? 1 : 0, 0);
  });
  document.getElementById('run-again').addEventListener('click', runAgain);
  // The GIF is encoded from the kept frames only now, by the native recorder in the module.
  gifButton.addEventListener('click', () => {
    const size = module._kxl_encode_recording();
    if (size === 0) {
      say(text(module._kxl_message()), true);
      return;
    }
    const at = module._kxl_recording();
    const gif = module.HEAPU8.slice(at, at + size);
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([gif], { type: 'image/gif' }));
    link.download = 'korvander.gif';
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  });

  // Copies bytes into the module's buffer and calls `use` with the file's name in its memory.
  const handOver = (bytes, fileName, use) => {
    const at = module._kxl_input(bytes.length);
    module.HEAPU8.set(bytes, at);  // read HEAPU8 after the call: memory may have grown
    const size = module.lengthBytesUTF8(fileName) + 1;
    const name = module._malloc(size);
    module.stringToUTF8(fileName, name, size);
    const result = use(name);
    module._free(name);
    return result;
  };

  // The preparation and the picture conversion run in a worker (worker.js), so the page answers
  // and the last good model turns while they work. It is given as long as the native importer
  // (tools/mesh_import's kImportLimits) and then stopped; it is also dropped once it holds much
  // memory, or after a while idle, so the browser takes that memory back, and made anew for the
  // next file.
  let timeLimitMs = module._kxl_import_time_limit_ms();
  const largeWorkerBytes = 64 << 20;
  const idleMs = 10000;
  let worker = null;
  let working = false;  // a request is in the works
  let idleTimer = null;
  let workerMemory = 0;
  const dropWorker = () => {
    clearTimeout(idleTimer);
    if (worker !== null) worker.terminate();
    worker = null;
    working = false;
  };
  const scripts = new Map();
  const loadScript = (file) => {
    if (!scripts.has(file)) {
      scripts.set(file, new Promise((resolve, reject) => {
        const script = document.createElement('script');
        script.src = file;
        script.onload = resolve;
        script.onerror = () => reject(new Error(`${file} could not be loaded`));
        document.head.append(script);
      }));
    }
    return scripts.get(file);
  };
  // From file:// the browser starts no worker from a file, nor lets one load a script: the
  // worker is made from a blob of worker.js's function and both modules' factories, whose
  // scripts the page loads for that (their WebAssembly travels inside them).
  let blobWorker = null;
  const startWorker = async () => {
    try {
      return new Worker('worker.js');
    } catch (error) {
      if (error.name !== 'SecurityError') throw error;
    }
    if (blobWorker === null) {
      blobWorker = (async () => {
        await Promise.all(['worker.js', 'korvander_models.js', 'korvander_picture.js'].map(loadScript));
        const parts = ['var _scriptDir;\n',
          `var createKorvanderModels = ${window.createKorvanderModels};\n`,
          `var createKorvanderPicture = ${window.createKorvanderPicture};\n`,
          `(${window.korvanderWorker})(self);\n`];
        return URL.createObjectURL(new Blob(parts, { type: 'text/javascript' }));
      })();
    }
    return new Worker(await blobWorker);
  };
  // Runs one request in the worker: its answer, { timedOut } past the limit, or { failed }.
  const inWorker = async (request, transfer) => {
    clearTimeout(idleTimer);
    try {
      if (worker === null) worker = await startWorker();
    } catch (error) {
      return { failed: error.message };
    }
    const mine = worker;
    working = true;
    return new Promise((resolve) => {
      const settle = (answer) => {
        if (worker === mine) working = false;
        resolve(answer);
      };
      const timer = setTimeout(() => {
        if (worker === mine) dropWorker();
        settle({ timedOut: true });
      }, timeLimitMs);
      mine.onmessage = ({ data }) => {
        if (data.kind === 'step') {
          say(`Converting ${data.name} ... (${data.step})`, false);
          return;
        }
        clearTimeout(timer);
        workerMemory = data.memory;
        if (worker === mine) {
          if (data.memory > largeWorkerBytes) dropWorker();
          else idleTimer = setTimeout(dropWorker, idleMs);
        }
        settle(data);
      };
      mine.onerror = (event) => {
        event.preventDefault();
        clearTimeout(timer);
        if (worker === mine) dropWorker();
        settle({ failed: event.message || 'the worker stopped' });
      };
      mine.postMessage(request, transfer);
    });
  };

  // Files dropped or chosen together: the first model (with every other file given, for its
  // references) and the first picture that is not one of its textures.
  const modelKind = /\.(3ds|obj|ply|stl|gltf|glb|off)$/;
  const pictureKind = /\.(png|jpe?g|scx)$/;
  const baseName = (name) => name.slice(name.lastIndexOf('/') + 1);
  let job = 0;
  const take = async (given) => {
    const mine = ++job;
    // A newer file replaces the one in the works.
    if (working) dropWorker();
    const lower = (f) => f.name.toLowerCase();
    const models = given.filter((f) => modelKind.test(lower(f)));
    const pictures = given.filter((f) => pictureKind.test(lower(f)));
    if (models.length === 0 && pictures.length === 0) {
      say(`${given.map((f) => f.name).join(', ')}: not a file this page reads: a model is .3ds, ` +
        'OBJ, PLY, STL, glTF/GLB or OFF (with the files it refers to), a picture PNG, JPEG or .scx', true);
      loop();
      return;
    }
    const files = await Promise.all(given.map(async (f) => ({ name: f.name, buffer: await f.file.arrayBuffer() })));
    if (mine !== job) return;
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
    const notes = models.slice(1).map((m) => `${m.name}: not shown: one model is shown at a time\n`);
    let result = { model: null, picture: null };
    const toWorker = model !== null || (picture !== null && !scx);
    if (toWorker) {
      const sent = files.filter((f) => (f.name === picture ? !scx : model !== null));
      result = await inWorker({ model, picture: scx ? null : picture, files: sent }, sent.map((f) => f.buffer));
      if (mine !== job) return;
      if (result.timedOut || result.failed) {
        const name = model ?? picture;
        say(result.timedOut
          ? `${name}: stopped after ${timeLimitMs / 1000} s, the longest the page gives a file (as the ` +
            'native tools do): it may be damaged, or too large to convert here. The last model goes on turning.'
          : `${name}: the conversion stopped (${result.failed}). The last model goes on turning.`, true);
        loop();
        return;
      }
    }
    const words = [...notes];
    let refused = false;
    const show = (answer, name, use) => {
      if (answer.refused) {
        words.push(`${answer.message}\n`);
        refused = true;
        return;
      }
      const shown = handOver(new Uint8Array(answer.bytes), name, use) === 0;
      words.push(shown ? answer.message + text(module._kxl_message()) : text(module._kxl_message()));
      refused ||= !shown;
    };
    if (result.model !== null) show(result.model, model, module._kxl_take_3ds);
    if (result.picture !== null) show(result.picture, picture, module._kxl_show_picture);
    if (scx) show({ message: '', bytes: files.find((f) => f.name === picture).buffer }, picture, module._kxl_load_picture);
    say(words.join(''), refused);
    loop();
  };
  // A file or folder dropped anywhere on the document; a folder's files keep their paths in it,
  // so a model's references to them resolve.
  const filesIn = async (entry, into) => {
    if (entry.isFile) {
      const file = await new Promise((resolve, reject) => entry.file(resolve, reject));
      into.push({ name: entry.fullPath.replace(/^\/+/, ''), file });
    } else if (entry.isDirectory) {
      const reader = entry.createReader();
      for (;;) {
        const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
        if (batch.length === 0) break;
        for (const inner of batch) await filesIn(inner, into);
      }
    }
    return into;
  };
  const area = document.getElementById('drop-area');
  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    area.classList.add('dragging');
  });
  document.addEventListener('dragleave', (event) => {
    if (event.relatedTarget === null) area.classList.remove('dragging');
  });
  document.addEventListener('drop', async (event) => {
    event.preventDefault();
    area.classList.remove('dragging');
    // The entries must be taken while the event lasts; a drop made by a script has none.
    const entries = [...event.dataTransfer.items].map((item) => item.webkitGetAsEntry?.() ?? null);
    const files = [...event.dataTransfer.files];
    if (files.length === 0 && !entries.some((e) => e !== null)) return;
    if (entries.length > 0 && entries.every((e) => e !== null) && entries.some((e) => e.isDirectory)) {
      const given = [];
      for (const entry of entries) await filesIn(entry, given);
      take(given);
    } else {
      take(files.map((file) => ({ name: file.name, file })));
    }
  });
  // A real button, so Tab reaches it; the file input itself stays hidden.
  const chooser = document.getElementById('choose-file');
  document.getElementById('choose-button').addEventListener('click', () => chooser.click());
  // A touch screen has no drop and no Esc: the hint says what works there.
  if (window.matchMedia('(pointer: coarse)').matches) {
    document.getElementById('hint').textContent =
      'Tap "Model or picture" to choose a model (.3ds, OBJ, PLY, STL, glTF, OFF, with the files ' +
      'it refers to) or a picture (PNG, JPEG, .scx), or both. The run stops by itself after 1000 frames.';
  }
  chooser.addEventListener('change', (event) => {
    const files = [...event.target.files];
    if (files.length > 0) take(files.map((file) => ({ name: file.name, file })));
    event.target.value = '';
  });

  // For scripted runs (the page's tests): the module, a frame step without pacing, the
  // worker's time limit (a test need not wait the native 30 s) and what its memory held.
  window.korvander = {
    module,
    setTimeLimit: (ms) => { timeLimitMs = ms; },
    worker: () => ({ running: worker !== null, memory: workerMemory }),
    stop: () => { looping = false; last = null; },
    step: () => {
      const running = module._kxl_frame() === 1;
      showFrame();
      showConsole();
      return running;
    },
    loop,
  };

  if (module._kxl_use_sample() !== 0) say(text(module._kxl_message()), true);
  runAgain();
  document.body.dataset.ready = 'yes';
})();
