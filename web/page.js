// The page: runs the module's viewer at the mode's refresh, shows each presented frame on the
// canvas and the viewer's console text under it, and hands dropped or chosen files to the chain.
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
  // The downloads (share.js): pictures of the frame, the run's GIF and videos.
  const share = window.korvanderShare(module, canvas, document.getElementById('share'));
  // The console text, and the downloads once a run has stopped with its recording. The page is
  // touched only when they change: rewriting the same text still lays the page out again.
  let shownText = null;
  const showConsole = () => {
    const now = text(module._kxl_console());
    if (now !== shownText) {
      consoleText.textContent = now;
      shownText = now;
    }
    share.update();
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
  // The picture module (PNG and JPEG to .scx) and the model module (any model to the .3ds the
  // converter takes), each loaded the first time a file needs it.
  const loaded = new Map();
  const loadModule = (file, create) => {
    if (!loaded.has(file)) {
      loaded.set(file, new Promise((resolve, reject) => {
        const script = document.createElement('script');
        script.src = file;
        script.onload = () => resolve(window[create]());
        script.onerror = () => reject(new Error(`${file} could not be loaded`));
        document.head.append(script);
      }));
    }
    return loaded.get(file);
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

  // A dropped or chosen file: models and pictures by their extension.
  const take = async (file) => {
    const bytes = new Uint8Array(await file.arrayBuffer());
    const lower = file.name.toLowerCase();
    let result;
    // Every model goes through the native tool's preparation in the model module: a .3ds of one
    // closed object that fits comes back as its own bytes, anything else merged, fitted or doubled.
    let prepared = '';
    if (/\.(3ds|obj|ply|stl|gltf|glb|off)$/.test(lower)) {
      let importer;
      try {
        importer = await loadModule('korvander_models.js', 'createKorvanderModels');
      } catch (error) {
        say(`${file.name}: ${error.message}`, true);
        return;
      }
      if (handOver(importer, importer._kxl_model_input, bytes, file.name,
        importer._kxl_model_to_3ds) !== 0) {
        say(importer.UTF8ToString(importer._kxl_model_message()), true);
        loop();
        return;
      }
      const at = importer._kxl_model_output();
      const model = importer.HEAPU8.slice(at, at + importer._kxl_model_output_size());
      prepared = importer.UTF8ToString(importer._kxl_model_message());
      result = handOver(module, module._kxl_input, model, file.name, module._kxl_take_3ds);
    } else if (/\.(png|jpe?g)$/.test(lower)) {
      let converter;
      try {
        converter = await loadModule('korvander_picture.js', 'createKorvanderPicture');
      } catch (error) {
        say(`${file.name}: ${error.message}`, true);
        return;
      }
      if (handOver(converter, converter._kxl_picture_input, bytes, file.name,
        converter._kxl_picture_to_scx) !== 0) {
        say(converter.UTF8ToString(converter._kxl_picture_message()), true);
        loop();
        return;
      }
      const at = converter._kxl_picture_output();
      const scx = converter.HEAPU8.slice(at, at + converter._kxl_picture_output_size());
      result = handOver(module, module._kxl_input, scx, file.name, module._kxl_show_picture);
    } else if (/\.scx$/.test(lower)) {
      result = handOver(module, module._kxl_input, bytes, file.name, module._kxl_load_picture);
    } else {
      result = handOver(module, module._kxl_input, bytes, file.name, module._kxl_load_model);
    }
    say(result === 0 ? prepared + text(module._kxl_message()) : text(module._kxl_message()),
      result !== 0);
    loop();
  };
  // A file dropped anywhere on the document, not only over the frame's column.
  const area = document.getElementById('drop-area');
  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    area.classList.add('dragging');
  });
  document.addEventListener('dragleave', (event) => {
    if (event.relatedTarget === null) area.classList.remove('dragging');
  });
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    area.classList.remove('dragging');
    if (event.dataTransfer.files.length > 0) take(event.dataTransfer.files[0]);
  });
  // A real button, so Tab reaches it; the file input itself stays hidden.
  const chooser = document.getElementById('choose-file');
  document.getElementById('choose-button').addEventListener('click', () => chooser.click());
  // A touch screen has no drop and no Esc: the hint says what works there.
  if (window.matchMedia('(pointer: coarse)').matches) {
    document.getElementById('hint').textContent =
      'Tap "Model or picture" to choose a model (.3ds, OBJ, PLY, STL, glTF, OFF) or a picture ' +
      '(PNG, JPEG, .scx). The run stops by itself after 1000 frames.';
  }
  chooser.addEventListener('change', (event) => {
    if (event.target.files.length > 0) take(event.target.files[0]);
    event.target.value = '';
  });

  // For scripted runs (the page's tests): the module, and a frame step without pacing.
  window.korvander = {
    module,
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
