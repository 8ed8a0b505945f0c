// The page's encoders, in a worker of its own, on a run's kept frames (the module's
// kxl_export_recording layout, platform/web/kept_recording.h):
//   { kept, format: 'webm' | 'mp4', scale }: each frame rebuilt from the rectangle it changed,
//     expanded through its palette at the scale and handed to the browser's WebCodecs encoder;
//     mediabunny muxes the packets. Posts { progress, frames } as it goes.
//   { kept, format: 'gif', scale, gifModule }: the native GIF recorder in the GIF module
//     (korvander_gif.js, loaded from that address), VIEWER_RECORD's bytes.
// Then it posts { file } (an ArrayBuffer) or { failure }.
import {
  BufferTarget, EncodedPacket, EncodedVideoPacketSource, Mp4OutputFormat, Output, WebMOutputFormat,
} from 'mediabunny';
import { formats, frameMicroseconds } from './share_formats.js';

const side = 256;

// The kept frames, read in place: the palettes (expanded RGBA words), the rectangles and where
// each frame's pixels start.
const readKept = (buffer) => {
  const view = new DataView(buffer);
  const frames = view.getUint32(0, true);
  const paletteCount = view.getUint32(4, true);
  const palettes = [];
  let at = 8;
  for (let i = 0; i < paletteCount; i += 1) {
    // The 6-bit values (768 bytes) are the GIF module's; the expanded colours are these.
    palettes.push({ before: view.getUint32(at, true), colours: new Uint32Array(buffer.slice(at + 4 + 768, at + 4 + 768 + 1024)) });
    at += 4 + 768 + 1024;
  }
  const rectangles = [];
  for (let n = 0; n < frames; n += 1, at += 8) {
    rectangles.push([0, 2, 4, 6].map((o) => view.getUint16(at + o, true)));
  }
  return { frames, palettes, rectangles, pixels: new Uint8Array(buffer, at) };
};

const encode = async ({ kept, format: formatName, scale }) => {
  const format = formats[formatName];
  const { frames, palettes, rectangles, pixels } = readKept(kept);
  const width = side * scale;
  const config = { ...format.config, width, height: width };
  const support = await VideoEncoder.isConfigSupported(config);
  if (!support.supported) throw new Error(`this browser cannot encode ${format.label} (${config.codec})`);

  const target = new BufferTarget();
  const output = new Output({
    format: formatName === 'mp4' ? new Mp4OutputFormat({ fastStart: 'in-memory' }) : new WebMOutputFormat(),
    target,
  });
  const source = new EncodedVideoPacketSource(format.muxerCodec);
  output.addVideoTrack(source, { frameRate: 1007 / 20 });
  await output.start();

  let failure = null;
  let muxed = Promise.resolve();
  const encoder = new VideoEncoder({
    // Packets are muxed in the order they come, each after the one before.
    output: (chunk, meta) => {
      muxed = muxed.then(() => source.add(EncodedPacket.fromEncodedChunk(chunk), meta));
    },
    error: (error) => { failure = error; },
  });
  encoder.configure(config);

  const indexes = new Uint8Array(side * side);
  const rgba = new Uint32Array(width * width);
  let colours = null;
  let palette = 0;
  let taken = 0;
  for (let n = 0; n < frames; n += 1) {
    if (failure !== null) break;
    let [left, top, w, h] = rectangles[n];
    for (; palette < palettes.length && palettes[palette].before === n; palette += 1) {
      colours = palettes[palette].colours;
      [left, top, w, h] = [0, 0, side, side];  // new colours: every pixel again
    }
    for (let y = 0; y < rectangles[n][3]; y += 1) {
      const row = (rectangles[n][1] + y) * side + rectangles[n][0];
      indexes.set(pixels.subarray(taken, taken + rectangles[n][2]), row);
      taken += rectangles[n][2];
    }
    // Only the rectangle that changed is expanded, each pixel as scale x scale.
    for (let y = top; y < top + h; y += 1) {
      const line = rgba.subarray(y * scale * width, (y * scale + 1) * width);
      for (let x = left; x < left + w; x += 1) {
        line.fill(colours[indexes[y * side + x]], x * scale, (x + 1) * scale);
      }
      for (let copy = 1; copy < scale; copy += 1) {
        rgba.copyWithin((y * scale + copy) * width + left * scale, y * scale * width + left * scale,
          y * scale * width + (left + w) * scale);
      }
    }
    const frame = new VideoFrame(rgba, {
      format: 'RGBA', codedWidth: width, codedHeight: width,
      timestamp: Math.round(n * frameMicroseconds), duration: Math.round(frameMicroseconds),
    });
    encoder.encode(frame, { keyFrame: n % format.keyFrameEvery === 0 });
    frame.close();
    // Hold back while the encoder is behind, so frames do not pile up in memory.
    while (encoder.encodeQueueSize > 4 && failure === null) {
      await new Promise((resolve) => { encoder.addEventListener('dequeue', resolve, { once: true }); });
    }
    if (n % 25 === 24) self.postMessage({ progress: n + 1, frames });
  }
  if (failure === null) await encoder.flush().catch((error) => { failure = error; });
  encoder.close();
  await muxed;
  if (failure !== null) throw failure;
  await output.finalize();
  return target.buffer;
};

const encodeGif = async ({ kept, scale, gifModule }) => {
  importScripts(gifModule);
  const gif = await self.createKorvanderGif();
  gif.HEAPU8.set(new Uint8Array(kept), gif._kxl_gif_input(kept.byteLength));
  const size = gif._kxl_gif_encode(scale);
  if (size === 0) throw new Error(gif.UTF8ToString(gif._kxl_gif_message()));
  const at = gif._kxl_gif_output();
  return gif.HEAPU8.slice(at, at + size).buffer;
};

self.onmessage = async (event) => {
  try {
    const file = await (event.data.format === 'gif' ? encodeGif : encode)(event.data);
    self.postMessage({ file }, [file]);
  } catch (error) {
    self.postMessage({ failure: String(error.message ?? error) });
  }
};
