// The page's downloads in headless Chromium against the native programs:
//   node share_test.mjs SITE_DIR NATIVE_BIN_DIR WORK_DIR
// Each file is saved through the page's own buttons (Chromium's download behaviour) and decoded:
// the PNG of the frame shown at 1x and at the screen's scale holds the native frame's pixels,
// the GIF at scale 1 and 3 is the native VIEWER_RECORD (VIEWER_RECORD_SCALE) byte for byte with
// its 1000 frames, the WebM and the MP4 decode with FFmpeg's libraries (video_probe) to 1000
// frames of 512 x 512 within the native recorders' mean error; "Run again" loses none of them
// until the next run has stopped, and then they are that run's; each is named after the model of
// its run. The encoding times and sizes are printed.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {
  check, finish, folderArguments, openSite, paletteOf, prepareChain, rgbaOf,
} from './harness.mjs';

const usage = 'usage: node share_test.mjs SITE_DIR NATIVE_BIN_DIR WORK_DIR\n' +
  "The page's PNG, GIF, WebM and MP4 downloads in headless Chromium, decoded and held to the\nnative programs' frames and recordings.\n";
const [siteDir, binDir, workDir] = folderArguments(usage, 3);
const side = 256;
const presentedRows = 255;
const frameLimit = 1000;
const gifScale = 3;
const shownFrame = 412;
const worstMeanError = 3;  // the native recorders' own bound

// The sample through the native chain, its frames dumped and its GIF recorded at two scales.
const sampleDir = path.join(workDir, 'sample');
fs.rmSync(workDir, { recursive: true, force: true });
prepareChain(binDir, sampleDir);
const dumpDir = path.join(sampleDir, 'frames');
fs.mkdirSync(dumpDir);
const viewer = (env) => execFileSync(path.join(binDir, 'viewer'),
  { cwd: sampleDir, env: { ...process.env, VIEWER_DISPLAY: 'headless', ...env } });
viewer({ VIEWER_DUMP: dumpDir });
const nativeGif = { 1: path.join(sampleDir, 'native.gif'), [gifScale]: path.join(sampleDir, `native-${gifScale}x.gif`) };
for (const [scale, file] of Object.entries(nativeGif)) viewer({ VIEWER_RECORD: file, VIEWER_RECORD_SCALE: scale });
const picture = path.join(sampleDir, 'my1.scx');
const palette = paletteOf(fs.readFileSync(picture));
const nativeRgba = (n) =>
  rgbaOf(fs.readFileSync(path.join(dumpDir, `frame_${String(n).padStart(4, '0')}.raw`)), palette);

// Decoders: ImageMagick for the pictures (every frame of a GIF), video_probe for the videos.
const rgbaOfPng = (file) => execFileSync('convert', [file, '-depth', '8', 'RGBA:-'], { maxBuffer: 1 << 28 });
const gifFrames = (file) => {
  const sizes = execFileSync('identify', ['-format', '%W %H\n', file], { maxBuffer: 1 << 24 })
    .toString().trim().split('\n');
  return { frames: sizes.length, sizes: new Set(sizes) };
};
const probe = (file) => {
  const fields = {};
  const out = execFileSync(path.join(binDir, 'video_probe'), [file, dumpDir, picture]).toString();
  for (const line of out.trim().split('\n')) {
    const [key, value] = line.split(' ');
    fields[key] = Number.isNaN(Number(value)) ? value : Number(value);
  }
  return fields;
};

// The site, on 127.0.0.1 only.
const site = await openSite(siteDir);
const { url, browser } = site;

try {
  const page = await browser.newPage();
  const pageErrors = [];
  page.on('pageerror', (error) => pageErrors.push(String(error)));
  // Two device pixels a CSS pixel: the screen's scale is then at least 2.
  await page.setViewport({ width: 1000, height: 800, deviceScaleFactor: 2 });
  await page.goto(url);
  await page.waitForSelector('body[data-ready="yes"]', { timeout: 60000 });
  await page.evaluate(() => window.korvander.stop());

  const downloads = path.join(workDir, 'downloads');
  fs.mkdirSync(downloads, { recursive: true });
  const session = await page.createCDPSession();
  await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  // Clicks a button and gives the file it saved (any older one of that name removed first).
  const download = async (button, name, seconds = 30) => {
    const file = path.join(downloads, name);
    fs.rmSync(file, { force: true });
    await page.click(button);
    for (let wait = 0; wait < seconds * 10 && !fs.existsSync(file); wait += 1) {
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    await new Promise((resolve) => setTimeout(resolve, 200));  // written whole
    return fs.existsSync(file) ? file : null;
  };
  const steps = (count) => page.evaluate(async (n) => {
    const k = window.korvander;
    let running = true;
    for (let i = 0; i < n && running; i += 1) running = await k.step();
    return running;
  }, count);

  await page.click('details.share summary');  // the downloads, unfolded
  await page.waitForSelector('#download-png');  // their script, fetched when first unfolded

  // The frame shown, mid-run: frame 412 at 1x and at the canvas's scale on this screen.
  await page.evaluate(() => window.korvander.start());
  await steps(shownFrame);
  const screenScale = await page.evaluate((frameSide) => Math.round(
    document.getElementById('viewer').canvas.getBoundingClientRect().width * window.devicePixelRatio / frameSide), side);
  const want = nativeRgba(shownFrame);
  const frameName = `korvander-frame-${String(shownFrame).padStart(4, '0')}`;
  const png = await download('#download-png', `${frameName}.png`);
  const pngPixels = png && rgbaOfPng(png);
  check(png !== null && pngPixels.length === side * side * 4 &&
    pngPixels.subarray(0, presentedRows * side * 4).equals(want),
    `${frameName}.png: 256 x 256, the native frame ${shownFrame}'s pixels`);
  const screenPng = await download('#download-png-screen', `${frameName}-${screenScale}x.png`);
  let scaledRight = screenPng !== null && screenScale >= 2;
  if (scaledRight) {
    const pixels = rgbaOfPng(screenPng);
    const wide = side * screenScale;
    scaledRight = pixels.length === wide * wide * 4;
    for (let y = 0; scaledRight && y < wide; y += 1) {
      for (let x = 0; x < wide; x += 1) {
        const at = (y * wide + x) * 4;
        const from = (Math.floor(y / screenScale) * side + Math.floor(x / screenScale)) * 4;
        if (pixels.readUInt32LE(at) !== pngPixels.readUInt32LE(from)) { scaledRight = false; break; }
      }
    }
  }
  check(scaledRight, `${frameName}-${screenScale}x.png: ${side * screenScale} x ${side * screenScale}, each pixel of the 1x one as ${screenScale} x ${screenScale}`);

  // No run has stopped yet: nothing to encode.
  check(await page.$eval('#download-gif', (b) => b.disabled) && await page.$eval('#download-webm', (b) => b.disabled),
    'the GIF and video buttons wait for a run to stop');
  check(!(await steps(frameLimit)), 'the run stops by itself');
  await page.evaluate(() => window.korvander.step());  // the page shows the stopped run

  // The GIF at 1x and at 3x: the native recorder's bytes, decoded to 1000 frames of its size.
  const gifs = {};
  for (const scale of [1, gifScale]) {
    await page.select('#gif-scale', String(scale));
    const name = scale === 1 ? 'korvander.gif' : `korvander-${scale}x.gif`;
    const file = await download('#download-gif', name);
    const said = await page.$eval('#share-status', (e) => e.textContent);
    check(said.endsWith('off the main thread'), `${name}: encoded in the page's worker (${said})`);
    const decoded = file ? gifFrames(file) : { frames: 0, sizes: new Set() };
    gifs[scale] = file && fs.readFileSync(file);
    check(file !== null && gifs[scale].equals(fs.readFileSync(nativeGif[scale])) && decoded.frames === frameLimit &&
      decoded.sizes.size === 1 && decoded.sizes.has(`${side * scale} ${side * scale}`),
      `${name}: VIEWER_RECORD_SCALE=${scale}'s bytes (${file ? gifs[scale].length : 0}), ${decoded.frames} frames of ${[...decoded.sizes]}`);
  }

  // The videos, each encoded in the page's worker while the progress shows.
  await page.waitForSelector('details.share[data-formats="known"]');
  const canMp4 = await page.$eval('#download-mp4', (b) => !b.disabled);
  const videos = {};
  for (const [format, codec, wanted] of [['webm', 'vp9', true], ['mp4', 'h264', canMp4]]) {
    const name = `korvander.${format}`;
    if (!wanted) {
      const said = await page.$eval('#share-missing', (e) => e.textContent).catch(() => '');
      check(said.includes('H.264'), `this Chromium cannot encode H.264, and the page says so: ${JSON.stringify(said)}`);
      continue;
    }
    const progress = new Set();
    const watching = setInterval(async () => {
      progress.add(await page.$eval('#share-status', (e) => e.textContent).catch(() => ''));
    }, 100);
    const file = await download(`#download-${format}`, name, 300);
    clearInterval(watching);
    const status = await page.$eval('#share-status', (e) => e.textContent);
    const probed = file ? probe(file) : {};
    videos[format] = file && fs.readFileSync(file);
    console.log(`info ${name}: ${status}; decoded: ${JSON.stringify(probed)}`);
    const shown = [...progress].filter((text) => / of 1000 frames$/.test(text));
    check(shown.length > 0, `${name}: the progress was shown (${shown.slice(0, 2).join('; ')} ...)`);
    check(probed.codec === codec && probed.width === 2 * side && probed.height === 2 * side &&
      probed.frames === frameLimit && probed.worst_mean_error <= worstMeanError,
      `${name}: ${probed.codec}, ${probed.width} x ${probed.height}, ${probed.frames} frames, mean error per component at most ${probed.worst_mean_error} (of ${worstMeanError}) against the native frames`);
  }

  // Run again: the stopped run's files stay while the new run plays.
  await page.click('#run-again');
  await new Promise((resolve) => setTimeout(resolve, 500));
  const playing = await page.evaluate(() => window.korvander.report().running);
  const again = await download('#download-gif', `korvander-${gifScale}x.gif`);
  const againWebm = await download('#download-webm', 'korvander.webm');
  check(playing && again !== null && fs.readFileSync(again).equals(gifs[gifScale]) &&
    againWebm !== null && fs.readFileSync(againWebm).equals(videos.webm),
    'after "Run again", while the new run plays, the GIF and the WebM are still the stopped run\'s');
  // Once the new run stops (Esc), the files are of that run.
  await page.keyboard.down('Escape');
  await page.waitForFunction(() => !window.korvander.report().running, { timeout: 10000 });
  await page.keyboard.up('Escape');
  const newFrames = await page.evaluate(async () => (await window.korvander.inspect()).recordingFrames);
  await page.select('#gif-scale', '1');
  const newGif = await download('#download-gif', 'korvander.gif');
  const decoded = newGif ? gifFrames(newGif) : { frames: 0 };
  check(newGif !== null && decoded.frames === newFrames && newFrames < frameLimit,
    `after the new run stopped with Esc, the GIF is of that run: ${decoded.frames} frames`);

  // A model dropped: its frames are named after it at once, the kept run's files after the
  // sample until its own run has stopped.
  await page.evaluate(async (data) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([new Uint8Array(data)], 'fels.3ds'));
    document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, Array.from(fs.readFileSync('/usr/share/assimp/models/3DS/fels.3ds')));
  await page.waitForFunction(() => document.getElementById('message').textContent.includes('fels.3ds: shown with'), { timeout: 30000 });
  await page.evaluate(() => { window.korvander.stop(); window.korvander.start(); });
  await steps(5);
  check(await download('#download-png', 'fels-frame-0005.png') !== null, 'fels.3ds dropped: the frame shown is saved as fels-frame-0005.png');
  check(await download('#download-gif', 'korvander.gif') !== null, 'while its run plays, the kept run is still the sample\'s: korvander.gif');
  await steps(frameLimit);
  check(await download('#download-gif', 'fels.gif') !== null, 'once its run has stopped, the GIF is fels.gif');
  check(pageErrors.length === 0, `no script errors in the page ${JSON.stringify(pageErrors)}`);

  // Opened from file://, where a worker cannot load the GIF module: the viewer's own module, in
  // the element's worker (started from a blob), encodes the same GIF, and the videos' worker
  // still runs.
  const local = await browser.newPage();
  await local.goto(`file://${path.join(siteDir, 'index.html')}`);
  await local.waitForSelector('body[data-ready="yes"]', { timeout: 60000 });
  const localSession = await local.createCDPSession();
  await localSession.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  await local.evaluate(async () => { const k = window.korvander; k.stop(); k.start(); while (await k.step()); });
  await local.click('details.share summary');
  await local.waitForSelector('#download-gif:enabled');
  const localGif = path.join(downloads, 'korvander.gif');
  fs.rmSync(localGif, { force: true });
  await local.click('#download-gif');
  await local.waitForFunction(() => / encoded in /.test(document.getElementById('share-status').textContent), { timeout: 30000 });
  const localSaid = await local.$eval('#share-status', (e) => e.textContent);
  await new Promise((resolve) => setTimeout(resolve, 500));
  check(localSaid.endsWith('in the viewer\'s worker') && fs.existsSync(localGif) && fs.readFileSync(localGif).equals(gifs[1]),
    `from file://: the GIF is the same file, made ${localSaid.replace(/.* s /, '')}`);
  await local.click('#download-webm');
  await local.waitForFunction(() => /webm: .* encoded in |could not be made/.test(document.getElementById('share-status').textContent),
    { timeout: 120000 });
  const localWebm = await local.$eval('#share-status', (e) => e.textContent);
  check(/^korvander\.webm: [0-9,]+ bytes, encoded in /.test(localWebm), `from file://: the WebM is made too (${localWebm})`);
  await local.close();
} finally {
  await site.close();
}
finish('The page\'s downloads in Chromium:');
