// Pictures and videos to share: a PNG of the frame shown (1x and at the screen's scale), the
// kept run's GIF at a chosen scale (the native recorder's bytes, from the module) and its WebM or
// MP4 (the browser's WebCodecs encoder in a worker, share_worker.js). Self-contained:
// korvanderShare(viewer, fold) puts the controls for a <korvander-viewer> into the page's
// `<details>` fold, after its summary, and gives { update }, to be called whenever the page shows
// the console (it touches the page only when something changed). Bundled with share_worker.js and
// mediabunny into the site's share.js, which page.js loads when the fold is first opened.
import { formats, videoScale } from './share_formats.js';

const side = 256;
// The GIF module is beside this script (on a page of its own folder, as the gallery's is, not
// beside the document): read now, while document.currentScript is this one.
const scriptFolder = document.currentScript ? new URL('.', document.currentScript.src).href : document.baseURI;

const save = (blob, name) => {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  link.download = name;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 10000);
};

// Each pixel of an RGBA frame as scale x scale pixels.
const scaled = (pixels, scale) => {
  if (scale === 1) return new ImageData(new Uint8ClampedArray(pixels), side, side);
  const from = new Uint32Array(pixels.buffer, pixels.byteOffset, side * side);
  const width = side * scale;
  const to = new Uint32Array(width * width);
  for (let y = 0; y < side; y += 1) {
    const line = to.subarray(y * scale * width, (y * scale + 1) * width);
    for (let x = 0; x < side; x += 1) line.fill(from[y * side + x], x * scale, (x + 1) * scale);
    for (let copy = 1; copy < scale; copy += 1) to.copyWithin((y * scale + copy) * width, y * scale * width, (y * scale + 1) * width);
  }
  return new ImageData(new Uint8ClampedArray(to.buffer), width, width);
};

const pngOf = (image) => {
  const canvas = new OffscreenCanvas(image.width, image.height);
  canvas.getContext('2d').putImageData(image, 0, 0);
  return canvas.convertToBlob({ type: 'image/png' });
};

const make = (tag, properties, parent) => {
  const element = Object.assign(document.createElement(tag), properties);
  parent.append(element);
  return element;
};

// The fold's controls, in the order they show, and the record its steps share: the viewer, the
// controls, the status line's say and the kept run's state.
const controls = (viewer, fold) => {
  const row = make('p', { className: 'controls' }, fold);
  const png = make('button', { type: 'button', id: 'download-png', textContent: 'PNG of the frame' }, row);
  const pngScreen = make('button', { type: 'button', id: 'download-png-screen', textContent: 'PNG as shown' }, row);
  const gifRow = make('p', { className: 'controls' }, fold);
  const gif = make('button', { type: 'button', id: 'download-gif', textContent: 'Download the run as GIF', disabled: true }, gifRow);
  // A label one can see (and tap), not a title only a mouse's hover shows.
  const gifScaleLabel = make('label', { textContent: 'GIF scale ' }, gifRow);
  const gifScale = make('select', { id: 'gif-scale', title: 'Each pixel of the GIF as N x N' }, gifScaleLabel);
  for (let n = 1; n <= 8; n += 1) make('option', { value: String(n), textContent: `${n}x` }, gifScale);
  const videoRow = make('p', { className: 'controls' }, fold);
  const videos = {};
  for (const [name, format] of Object.entries(formats)) {
    videos[name] = make('button', { type: 'button', id: `download-${name}`, textContent: format.label, disabled: true }, videoRow);
  }
  const status = make('p', { id: 'share-status', role: 'status' }, fold);
  return {
    viewer, fold, png, pngScreen, gif, gifScale, videos,
    say: (words) => { status.textContent = words; },
    // The kept run's number, the videos made of it, whether one is being made, whether a run
    // has stopped, and the videos this browser cannot encode.
    recording: -1,
    made: new Map(),
    busy: false,
    ready: false,
    missing: new Set(),
    // The worker's script travels inside this one (build_share.mjs), so it starts from file:// too.
    workerUrl: null,
  };
};

// The frame shown, as the canvas holds it: at 1x, and at the screen's scale.
const offerPngs = ({ viewer, png, pngScreen }) => {
  const { canvas } = viewer;
  // The screen's scale: the canvas's whole number of device pixels a frame pixel, read when its
  // size changes rather than on every click or frame.
  let screenScale = 0;
  new ResizeObserver(() => {
    const now = Math.max(1, Math.round((canvas.getBoundingClientRect().width * (window.devicePixelRatio || 1)) / side));
    if (now !== screenScale) {
      screenScale = now;
      pngScreen.textContent = `PNG as shown (${now}x)`;
    }
  }).observe(canvas);

  // The frame's number comes with its pixels, so the name is that frame's.
  const shownFrame = async () => {
    const { modelName, frameNumber, pixels } = await viewer.inspect(side);
    return { name: `${modelName}-frame-${String(frameNumber).padStart(4, '0')}`, pixels };
  };
  png.addEventListener('click', async () => {
    const { name, pixels } = await shownFrame();
    save(await pngOf(scaled(pixels, 1)), `${name}.png`);
  });
  pngScreen.addEventListener('click', async () => {
    const scale = Math.max(1, screenScale);
    const { name, pixels } = await shownFrame();
    save(await pngOf(scaled(pixels, scale)), `${name}-${scale}x.png`);
  });
};

// The GIF is the native recorder's, encoded from the kept frames only now: in the worker with
// the GIF module, or where a worker cannot load it (a page opened from file://) by the viewer's
// own module (recordingGif), where the frames run.
const offerGif = (share) => {
  const { viewer, say, gif, gifScale } = share;
  const gifModule = new URL('korvander_gif.js', scriptFolder).href;
  gif.addEventListener('click', async () => {
    const scale = Number(gifScale.value);
    const name = viewer.report.recordingName;
    const fileName = scale === 1 ? `${name}.gif` : `${name}-${scale}x.gif`;
    say(`Encoding the GIF at ${scale}x ...`);
    gif.disabled = true;
    const started = performance.now();
    let file;
    let where = 'off the main thread';
    try {
      file = (await inWorker(share, { format: 'gif', scale, gifModule })).file;
    } catch (error) {
      where = viewer.module === null ? 'in the viewer\'s worker' : 'on the main thread';
      // Let the words show before the module takes the thread.
      await new Promise((resolve) => { setTimeout(resolve, 20); });
      try {
        file = await viewer.recordingGif(scale);
      } catch (refusal) {
        gif.disabled = false;
        say(refusal.message);
        return;
      }
    }
    gif.disabled = false;
    save(new Blob([file], { type: 'image/gif' }), fileName);
    const seconds = (performance.now() - started) / 1000;
    say(`${fileName}: ${file.byteLength.toLocaleString('en')} bytes, encoded in ${seconds.toFixed(2)} s ${where}`);
  });
};

// Which videos this browser can encode, asked once; a format it cannot is said so.
const knownEncoders = (share) => Promise.all(Object.entries(formats).map(async ([name, format]) => {
  const config = { ...format.config, width: side * videoScale, height: side * videoScale };
  const ok = typeof VideoEncoder !== 'undefined' &&
    (await VideoEncoder.isConfigSupported(config).catch(() => ({ supported: false }))).supported;
  if (!ok) {
    share.missing.add(name);
    share.videos[name].title = `This browser cannot encode ${format.label}`;
  }
})).then(() => {
  const { missing, fold } = share;
  if (missing.size > 0) {
    make('p', { className: 'hint', id: 'share-missing',
      textContent: `This browser has no encoder for ${[...missing].map((n) => formats[n].label).join(' or ')}: ` +
        (missing.size < Object.keys(formats).length ? 'use the other video or the GIF.' : 'download the GIF.') }, fold);
  }
  refresh(share);
  fold.dataset.formats = 'known';
});

// One job in a worker of its own, on a copy of the kept frames; the worker and its memory go
// once it has answered.
const inWorker = async (share, job) => {
  const { buffer: kept } = await share.viewer.moduleBytes('kept');
  return new Promise((resolve, reject) => {
    share.workerUrl ??= URL.createObjectURL(new Blob([KXL_SHARE_WORKER], { type: 'text/javascript' }));
    const worker = new Worker(share.workerUrl);
    const started = performance.now();
    worker.onmessage = ({ data }) => {
      if (data.progress !== undefined) {
        share.say(`Encoding the ${formats[job.format].label}: ${data.progress} of ${data.frames} frames`);
        return;
      }
      worker.terminate();
      if (data.failure !== undefined) reject(new Error(data.failure));
      else resolve({ file: data.file, seconds: (performance.now() - started) / 1000 });
    };
    worker.onerror = (event) => { worker.terminate(); reject(new Error(event.message)); };
    worker.postMessage({ ...job, kept }, [kept]);
  });
};

// Each video is made once of the kept run, in a worker, and kept until another run has stopped.
const offerVideos = (share) => {
  const { viewer, say } = share;
  for (const [name, format] of Object.entries(formats)) {
    share.videos[name].addEventListener('click', async () => {
      const fileName = `${viewer.report.recordingName}.${format.extension}`;
      if (!share.made.has(name)) {
        const number = share.recording;
        share.busy = true;
        refresh(share);
        try {
          const { file, seconds } = await inWorker(share, { format: name, scale: videoScale });
          const blob = new Blob([file], { type: format.type });
          if (number === share.recording) share.made.set(name, blob);
          say(`${fileName}: ${file.byteLength.toLocaleString('en')} bytes, encoded in ${seconds.toFixed(2)} s`);
          save(blob, fileName);
        } catch (error) {
          say(`The ${format.label} could not be made: ${error.message}`);
        } finally {
          share.busy = false;
          refresh(share);
        }
        return;
      }
      save(share.made.get(name), fileName);
    });
  }
};

// The buttons follow the kept run: enabled once a run has stopped, the videos made of an
// older one forgotten when another stops.
const refresh = ({ gif, videos, ready, busy, missing }) => {
  gif.disabled = !ready;
  for (const [name, button] of Object.entries(videos)) button.disabled = !ready || busy || missing.has(name);
};
const update = (share) => {
  const { recordingNumber: number, recordingReady } = share.viewer.report;
  if (number === share.recording) return;
  share.recording = number;
  share.made = new Map();
  share.ready = recordingReady;
  refresh(share);
};

window.korvanderShare = (viewer, fold) => {
  const share = controls(viewer, fold);
  offerPngs(share);
  offerGif(share);
  const known = knownEncoders(share);
  offerVideos(share);
  known.then(() => update(share));
  return { update: () => update(share) };
};
