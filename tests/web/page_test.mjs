// The page in headless Chromium against the native programs:
//   node page_test.mjs SITE_DIR NATIVE_BIN_DIR WORK_DIR
// Every frame of the sample as palette indexes and as canvas pixels read back, identical to the
// native viewer's VIEWER_DUMP frames (and a changed frame caught by the same comparison); a
// .3ds, a .3ds of several objects and an OBJ dropped give the native chain's test.kvx, with the
// preparation's notes in the message, and a test.kvx dropped or chosen is shown as it is; PNGs
// and JPEGs dropped give picture to-scx's .scx; Esc gives 03; three bad files are refused with
// the page's message while the sample goes on; the downloads' script is fetched only when their
// fold is first opened, which says meanwhile that it loads, or that it could not; at a phone's size and a laptop's, axe (axe-core) finds no
// violations on the page with every fold open nor on embed.html; the paced rate is counted and
// printed.
// Screenshots of the page go to WORK_DIR/screenshots.
import { createHash } from 'node:crypto';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import {
  check, finish, folderArguments, openSite, paletteOf, prepareChain, rgbaOf,
} from './harness.mjs';

const usage = 'usage: node page_test.mjs SITE_DIR NATIVE_BIN_DIR WORK_DIR\n' +
  'The page built in SITE_DIR in headless Chromium against the native programs in NATIVE_BIN_DIR:\n' +
  "frames, dropped files, Esc and the paced rate; scratch files and screenshots go to WORK_DIR.\n";
const [siteDir, binDir, workDir] = folderArguments(usage, 3);
const side = 256;
const presentedRows = 255;
const frameLimit = 1000;
const sha = (bytes) => createHash('sha256').update(bytes).digest('hex');
const axeScript = createRequire(import.meta.url).resolve('axe-core/axe.min.js');

// The native chain and viewer, as the user runs them.
const prepare = (work, ...files) => prepareChain(binDir, work, ...files);
const sampleDir = path.join(workDir, 'sample');
prepare(sampleDir);
const dumpDir = path.join(sampleDir, 'frames');
fs.mkdirSync(dumpDir);
const nativeOut = execFileSync(path.join(binDir, 'viewer'), {
  cwd: sampleDir, env: { ...process.env, VIEWER_DISPLAY: 'headless', VIEWER_DUMP: dumpDir, LC_ALL: 'C.UTF-8' },
}).toString('utf8');
const nativeGif = path.join(sampleDir, 'native.gif');
execFileSync(path.join(binDir, 'viewer'), {
  cwd: sampleDir, env: { ...process.env, VIEWER_DISPLAY: 'headless', VIEWER_RECORD: nativeGif },
});
const nativeFrames = [];
for (let n = 1; n <= frameLimit; n += 1) {
  nativeFrames.push(fs.readFileSync(path.join(dumpDir, `frame_${String(n).padStart(4, '0')}.raw`)));
}
const picture = fs.readFileSync(path.join(sampleDir, 'my1.scx'));
const palette = paletteOf(picture);
// The first frame whose hashes differ, or 0 when all agree.
const firstDifference = (frames, pageFrames) => {
  if (frames.length !== pageFrames.length) return -1;
  for (let i = 0; i < frames.length; i += 1) {
    if (sha(frames[i]) !== pageFrames[i].indexes) return i + 1;
    if (sha(rgbaOf(frames[i], palette)) !== pageFrames[i].pixels) return i + 1;
  }
  return 0;
};

// The site, on 127.0.0.1 only.
const site = await openSite(siteDir);
const { url, browser } = site;
const screenshots = path.join(workDir, 'screenshots');
fs.mkdirSync(screenshots, { recursive: true });

try {
  const page = await browser.newPage();
  const pageErrors = [];
  page.on('pageerror', (error) => pageErrors.push(String(error)));
  const asked = [];
  page.on('request', (request) => {
    const address = new URL(request.url());
    if (address.protocol === 'http:') asked.push(address.pathname);
  });
  await page.setViewport({ width: 900, height: 900 });
  await page.goto(url);
  await page.waitForSelector('body[data-ready="yes"]', { timeout: 60000 });
  await new Promise((resolve) => setTimeout(resolve, 500));
  await page.screenshot({ path: path.join(screenshots, 'sample.png') });

  // Every frame, unpaced: the module's display memory and the canvas read back.
  const framesOf = (shown, limit) => shown.evaluate(async (rows, limit) => {
    const k = window.korvander;
    k.stop();
    k.start();
    const hex = async (bytes) => Array.from(new Uint8Array(await crypto.subtle.digest('SHA-256', bytes)))
      .map((b) => b.toString(16).padStart(2, '0')).join('');
    const frames = [];
    for (let running = true; running && frames.length < limit + 1;) {
      running = await k.step();
      const indexes = await k.bytes('indexes', rows);
      const pixels = await k.framePixels(rows);
      frames.push({ indexes: await hex(indexes), pixels: await hex(pixels) });
    }
    return { frames, console: document.getElementById('console').textContent };
  }, presentedRows, limit);
  const pageFrames = await framesOf(page, frameLimit);
  check(pageFrames.frames.length === frameLimit, `the page presented ${pageFrames.frames.length} frames`);
  check(firstDifference(nativeFrames, pageFrames.frames) === 0,
    'every frame equals the native VIEWER_DUMP frame, as indexes and as canvas pixels');
  check(pageFrames.console === nativeOut,
    `the page's console text is the native viewer's (${JSON.stringify(pageFrames.console)})`);
  const changed = nativeFrames.map((frame) => frame);
  changed[499] = Buffer.from(nativeFrames[499]);
  changed[499][128 * 256 + 128] ^= 1;
  check(firstDifference(changed, pageFrames.frames) === 500, 'a frame with one changed pixel is caught');

  // The run's GIF, downloaded with the page's button, is the native VIEWER_RECORD of that run.
  const downloads = path.join(workDir, 'downloads');
  fs.rmSync(downloads, { recursive: true, force: true });
  fs.mkdirSync(downloads);
  const session = await page.createCDPSession();
  await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  check(!asked.includes('/share.js'), `the sample ran 1000 frames without the downloads' script ${JSON.stringify(asked)}`);
  await page.click('details.share summary');  // the downloads, folded under one line
  await page.waitForSelector('#download-gif:enabled');  // their script, fetched when first unfolded
  await page.click('#download-gif');
  const downloaded = path.join(downloads, 'korvander.gif');
  for (let wait = 0; wait < 100 && !fs.existsSync(downloaded); wait += 1) {
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  check(fs.existsSync(downloaded) && fs.readFileSync(downloaded).equals(fs.readFileSync(nativeGif)),
    `the downloaded GIF (${fs.existsSync(downloaded) ? fs.statSync(downloaded).size : 0} bytes) is the native recording of the run`);

  // The sample's object image and picture are the native chain's.
  const pageFiles = await page.evaluate(async () => {
    const k = window.korvander;
    return { image: Array.from(await k.bytes('objectImage')), picture: Array.from(await k.bytes('picture')) };
  });
  check(Buffer.from(pageFiles.image).equals(fs.readFileSync(path.join(sampleDir, 'test.kvx'))),
    'the sample test.kvx made in the page is the native chain\'s');
  check(Buffer.from(pageFiles.picture).equals(picture), 'the sample picture is the native one');

  // Paced: the count over two seconds, reported.
  const presents = () => page.evaluate(async () => (await window.korvander.inspect()).presents);
  await page.evaluate(() => { window.korvander.start(); window.korvander.loop(); });
  await new Promise((resolve) => setTimeout(resolve, 300));
  const before = await presents();
  const started = Date.now();
  await new Promise((resolve) => setTimeout(resolve, 2000));
  const counted = (await presents()) - before;
  const seconds = (Date.now() - started) / 1000;
  console.log(`info paced: ${counted} frames in ${seconds.toFixed(2)} s = ${(counted / seconds).toFixed(1)} frames/s`);
  check(Math.abs(counted / seconds - 1007 / 20) < 2.5, `the paced run keeps the mode's 50.35 frames a second (${(counted / seconds).toFixed(1)})`);
  check(await page.evaluate(() => {
    const viewer = document.querySelector('korvander-viewer');
    return viewer.frames.inWorker && viewer.module === null;
  }), 'the frames are stepped and drawn by the element\'s worker, the module out of the main thread');

  // Hidden, the paced run waits, as a page's animations do, and goes on once shown again.
  const setHidden = (hidden) => page.evaluate((now) => {
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => now });
    document.dispatchEvent(new Event('visibilitychange'));
  }, hidden);
  await setHidden(true);
  await new Promise((resolve) => setTimeout(resolve, 100));
  const hiddenAt = await presents();
  await new Promise((resolve) => setTimeout(resolve, 500));
  const whileHidden = (await presents()) - hiddenAt;
  await setHidden(false);
  await new Promise((resolve) => setTimeout(resolve, 500));
  const whenShown = (await presents()) - hiddenAt - whileHidden;
  await page.evaluate(() => delete document.hidden);
  check(whileHidden === 0 && whenShown >= 15,
    `hidden, the run waits (${whileHidden} frames in 0.5 s); shown again, it goes on (${whenShown} frames in 0.5 s)`);

  // Esc held down: the viewer stops with 03.
  await page.keyboard.down('Escape');
  await page.waitForFunction(() => !window.korvander.report().running, { timeout: 10000 });
  await page.keyboard.up('Escape');
  const afterEsc = await page.$eval('#console', (e) => e.textContent);
  check(afterEsc.includes('03: Terminated by user'), `Esc stops the viewer: ${JSON.stringify(afterEsc)}`);

  // A file dropped on the page: a real drop event carrying the file.
  const drop = async (name, bytes) => {
    await page.evaluate(async (fileName, data) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([new Uint8Array(data)], fileName));
      const area = document.getElementById('drop-area');
      area.dispatchEvent(new DragEvent('dragover', { dataTransfer: transfer, bubbles: true, cancelable: true }));
      area.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
    }, name, Array.from(bytes));
    return answered();
  };
  // The page's message once a file has been taken: the worker says what it is doing first, its
  // answer follows.
  const answered = async () => {
    await page.waitForFunction((before) => {
      const now = document.getElementById('message').textContent;
      return now !== before && !now.startsWith('Converting ');
    }, { timeout: 30000 }, '\u0000');
    await new Promise((resolve) => setTimeout(resolve, 300));
    return page.evaluate(() => ({ message: document.getElementById('message').textContent,
      refused: document.getElementById('message').classList.contains('refused') }));
  };
  const clearMessage = () => page.evaluate(() => { document.getElementById('message').textContent = '\u0000'; });

  // The sample runs without the model module: it is loaded only when a model is dropped.
  check(await page.evaluate(() => document.querySelector('script[src$="korvander_models.js"]') === null),
    'the sample runs without loading the model module');

  // Three bad files while the sample runs: refused, and the sample goes on turning.
  await page.evaluate(() => { window.korvander.start(); window.korvander.loop(); });
  const pngPath = path.join(workDir, 'look.png');
  execFileSync(path.join(binDir, 'picture'), ['to-png', path.join(sampleDir, 'my1.scx'), pngPath]);
  const model = fs.readFileSync('/usr/share/assimp/models/3DS/fels.3ds');
  const bad = [
    ['picture.3ds', fs.readFileSync(pngPath)],
    ['truncated.3ds', model.subarray(0, Math.floor(model.length / 2))],
    ['notes.png', Buffer.from('These are notes, not a picture.\n')],
  ];
  for (const [name, bytes] of bad) {
    await clearMessage();
    const shown = await drop(name, bytes);
    const first = await presents();
    await new Promise((resolve) => setTimeout(resolve, 400));
    const turning = (await presents()) > first;
    check(shown.refused && shown.message.includes(name) && turning,
      `${name} refused (${JSON.stringify(shown.message.trim())}), the sample still turning`);
  }
  await page.screenshot({ path: path.join(screenshots, 'after_bad_file.png') });

  // A real .3ds dropped: the page's test.kvx is the native chain's.
  const felsDir = path.join(workDir, 'fels');
  prepare(felsDir, '/usr/share/assimp/models/3DS/fels.3ds');
  await clearMessage();
  const taken = await drop('fels.3ds', model);
  const image = await page.evaluate(async () => {
    return Array.from(await window.korvander.bytes('objectImage'));
  });
  check(!taken.refused && Buffer.from(image).equals(fs.readFileSync(path.join(felsDir, 'test.kvx'))),
    `fels.3ds dropped: the page's test.kvx is the native chain's (${JSON.stringify(taken.message.trim())})`);
  await new Promise((resolve) => setTimeout(resolve, 1500));
  await page.screenshot({ path: path.join(screenshots, 'dropped_model.png') });

  // The viewer's own object image, dropped (the sample's) and chosen with the file button
  // (fels.3ds's), each shown as it is.
  await clearMessage();
  const sampleImage = fs.readFileSync(path.join(sampleDir, 'test.kvx'));
  const droppedKvx = await drop('sample.kvx', sampleImage);
  const afterDrop = Buffer.from(await page.evaluate(async () => Array.from(await window.korvander.bytes('objectImage'))));
  check(!droppedKvx.refused && droppedKvx.message.startsWith('sample.kvx: the object image is shown with ') && afterDrop.equals(sampleImage),
    `sample.kvx dropped: shown as it is (${JSON.stringify(droppedKvx.message.trim())})`);
  await clearMessage();
  const felsImage = fs.readFileSync(path.join(felsDir, 'test.kvx'));
  await (await page.$('#choose-file')).uploadFile(path.join(felsDir, 'test.kvx'));
  const chosenKvx = await answered();
  const afterChoice = Buffer.from(await page.evaluate(async () => Array.from(await window.korvander.bytes('objectImage'))));
  check(!chosenKvx.refused && chosenKvx.message === `test.kvx: the object image is shown with ${felsImage.readUInt16LE(0).toLocaleString('en')} faces and ` +
    `${felsImage.readUInt16LE(2).toLocaleString('en')} vertices\n` && afterChoice.equals(felsImage),
  `fels.3ds's test.kvx chosen with the file button: shown as it is (${JSON.stringify(chosenKvx.message.trim())})`);

  // An OBJ dropped: the model module's import, then the chain; the native chain runs mesh_to_3ds.
  const objSource = '/usr/share/assimp/models/OBJ/WusonOBJ.obj';
  const objDir = path.join(workDir, 'obj');
  prepare(objDir, objSource);
  await clearMessage();
  const takenObj = await drop('WusonOBJ.obj', fs.readFileSync(objSource));
  const objImage = await page.evaluate(async () => {
    return Array.from(await window.korvander.bytes('objectImage'));
  });
  check(!takenObj.refused && Buffer.from(objImage).equals(fs.readFileSync(path.join(objDir, 'test.kvx'))),
    `WusonOBJ.obj dropped: the page's test.kvx is the native chain's (${JSON.stringify(takenObj.message.trim())})`);
  check(takenObj.message.includes('WusonOBJ.obj: open edges: each face also drawn from behind'),
    'WusonOBJ.obj dropped: the page says its faces are drawn from behind as well');

  // A .3ds of several objects: merged by the preparation in the model module, as natively.
  const manySource = '/usr/share/assimp/models/3DS/test1.3ds';
  const manyDir = path.join(workDir, 'many');
  prepare(manyDir, manySource);
  await clearMessage();
  const takenMany = await drop('test1.3ds', fs.readFileSync(manySource));
  const manyImage = await page.evaluate(async () => {
    return Array.from(await window.korvander.bytes('objectImage'));
  });
  check(!takenMany.refused && Buffer.from(manyImage).equals(fs.readFileSync(path.join(manyDir, 'test.kvx'))),
    `test1.3ds (9 objects) dropped: the page's test.kvx is the native chain's (${JSON.stringify(takenMany.message.trim())})`);
  check(takenMany.message.includes('test1.3ds: 9 objects merged into one'),
    'test1.3ds dropped: the page says its objects were merged');

  // A model past the chain's limits (a torus of 30,000 vertices and 60,000 faces, 90,000
  // together): simplified by meshoptimizer in the model module to the same faces as natively.
  const ring = 200;
  const tube = 150;
  const torus = [];
  for (let i = 0; i < ring; i += 1) {
    for (let j = 0; j < tube; j += 1) {
      const u = (2 * Math.PI * i) / ring;
      const v = (2 * Math.PI * j) / tube;
      const r = 2 + Math.cos(v);
      torus.push(`v ${(r * Math.cos(u)).toFixed(6)} ${(r * Math.sin(u)).toFixed(6)} ${Math.sin(v).toFixed(6)}`);
    }
  }
  for (let i = 0; i < ring; i += 1) {
    for (let j = 0; j < tube; j += 1) {
      const at = (a, b) => ((a % ring) * tube + (b % tube)) + 1;
      torus.push(`f ${at(i, j)} ${at(i + 1, j)} ${at(i + 1, j + 1)}`, `f ${at(i, j)} ${at(i + 1, j + 1)} ${at(i, j + 1)}`);
    }
  }
  const torusSource = path.join(workDir, 'torus.obj');
  fs.writeFileSync(torusSource, `${torus.join('\n')}\n`);
  const torusDir = path.join(workDir, 'torus');
  prepare(torusDir, torusSource);
  await clearMessage();
  const takenTorus = await drop('torus.obj', fs.readFileSync(torusSource));
  const torusImage = await page.evaluate(async () => {
    return Array.from(await window.korvander.bytes('objectImage'));
  });
  check(!takenTorus.refused && Buffer.from(torusImage).equals(fs.readFileSync(path.join(torusDir, 'test.kvx'))),
    `torus.obj (60,000 faces) dropped: the page's test.kvx is the native chain's (${JSON.stringify(takenTorus.message.trim())})`);
  check(/torus\.obj: simplified from 60,000 to [0-9,]+ faces/.test(takenTorus.message),
    'torus.obj dropped: the page says it was simplified');
  await clearMessage();
  const badObj = await drop('broken.obj', Buffer.from('f 1 2 3\nthis is not a model\n'));
  check(badObj.refused, `broken.obj refused (${JSON.stringify(badObj.message.trim())})`);
  await clearMessage();
  await drop('fels.3ds', model);

  // Pictures dropped after it: a PNG and a JPEG become the .scx the native picture tool makes,
  // and a .scx is shown as it is.
  const pagePicture = () => page.evaluate(async () => {
    return Array.from(await window.korvander.bytes('picture'));
  });
  // Every picture dropped gives picture to-scx's .scx byte for byte: the PNG of the sample
  // picture (at most 256 colours on the 6-bit grid, mapped colour for colour), two PNGs with
  // thousands of colours (41,337 in the crate, 1,274 in the RGBA one) and four photos. Those go
  // through libimagequant's palette, nearest-colour search and dithering, where ties between
  // equally popular or equally near colours must be broken as natively.
  const models = '/usr/share/assimp/models';
  for (const [name, source] of [['look.png', pngPath],
    ['crate.png', '/usr/share/glmark2/textures/crate-base.png'],
    ['rotated.png', `${models}/ReferenceImages/UVTransform/UVTransform_ScaleUV2x_Rotate45.png`],
    ['wall.jpg', `${models}/3DS/CWALL02.jpg`], ['photo.jpg', `${models}/3DS/IMAGE1.jpg`],
    ['earth.jpg', `${models}/LWO/LWO2/MappingModes/earthSpherical.jpg`],
    ['ground.jpg', `${models}/IRRMesh/crackedground_1-6.jpg`]]) {
    const scxPath = path.join(workDir, `${name}.scx`);
    execFileSync(path.join(binDir, 'picture'), ['to-scx', source, scxPath]);
    await clearMessage();
    const shown = await drop(name, fs.readFileSync(source));
    const made = Buffer.from(await pagePicture());
    const native = fs.readFileSync(scxPath);
    let differing = 0;
    for (let i = 0; i < native.length; i += 1) if (made[i] !== native[i]) differing += 1;
    check(!shown.refused && made.equals(native),
      `${name} dropped: the page's .scx is picture to-scx's (${differing} of ${native.length} bytes differ; ${JSON.stringify(shown.message.trim())})`);
  }
  await clearMessage();
  const scxBytes = fs.readFileSync(path.join(sampleDir, 'my1.scx'));
  const shownScx = await drop('my1.scx', scxBytes);
  check(!shownScx.refused && Buffer.from(await pagePicture()).equals(scxBytes), 'my1.scx dropped: shown as it is');
  await clearMessage();
  await drop('photo.jpg', fs.readFileSync('/usr/share/assimp/models/3DS/IMAGE1.jpg'));
  await new Promise((resolve) => setTimeout(resolve, 1500));
  await page.screenshot({ path: path.join(screenshots, 'dropped_model_and_picture.png') });
  check(pageErrors.length === 0, `no script errors in the page ${JSON.stringify(pageErrors)}`);

  // The downloads' script held back, then lost: the fold says it is loading, then that it could
  // not be loaded; opened again, the script comes and fills it.
  {
    const held = await browser.newPage();
    await held.setRequestInterception(true);
    // Held only once the fold is opened: a page that asked for it before would never load.
    let holding = false;
    const waiting = [];
    held.on('request', (request) => {
      if (holding && request.url().endsWith('/share.js')) waiting.push(request);
      else request.continue();
    });
    await held.goto(url);
    await held.waitForSelector('body[data-ready="yes"]', { timeout: 60000 });
    const foldText = () => held.$eval('details.share', (fold) => fold.textContent);
    const asked = async () => {
      for (let wait = 0; wait < 100 && waiting.length === 0; wait += 1) {
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
      return waiting.shift();
    };
    holding = true;
    await held.click('details.share summary');
    const first = await asked();
    const whileLoading = await foldText();
    await first?.abort();
    await held.waitForFunction(() => !document.querySelector('details.share').textContent.includes('Loading'),
      { timeout: 10000 }).catch(() => {});
    const failed = await foldText();
    check(whileLoading.endsWith('Loading the downloads ...') && /could not be loaded/.test(failed),
      `the fold says the downloads are loading (${JSON.stringify(whileLoading)}), then that they could not be (${JSON.stringify(failed)})`);
    await held.click('details.share summary');  // folded
    await held.click('details.share summary');  // and opened again
    await (await asked())?.continue();
    await held.waitForSelector('#download-png', { timeout: 10000 }).catch(() => {});
    const buttons = await held.$$eval('details.share button', (all) => all.map((b) => b.id));
    const after = await foldText();
    check(buttons.includes('download-png') && buttons.includes('download-gif') && !after.includes('could not'),
      `opened again, the downloads come: ${JSON.stringify(buttons)}`);
    await held.close();
  }

  // A browser that cannot hand a canvas to a worker: the element draws on it itself, the same
  // frames.
  {
    const plain = await browser.newPage();
    await plain.evaluateOnNewDocument(() => { delete HTMLCanvasElement.prototype.transferControlToOffscreen; });
    await plain.goto(url);
    await plain.waitForSelector('body[data-ready="yes"]', { timeout: 60000 });
    const where = await plain.evaluate(() => {
      const viewer = document.querySelector('korvander-viewer');
      return { inWorker: viewer.frames.inWorker, module: viewer.module !== null };
    });
    // Paced, it turns: the frames presented over half a second.
    const presentsNow = () => plain.evaluate(async () => (await window.korvander.inspect()).presents);
    const before = await presentsNow();
    await new Promise((resolve) => setTimeout(resolve, 500));
    const turned = (await presentsNow()) - before;
    const first = (await framesOf(plain, 40)).frames.slice(0, 40);
    check(!where.inWorker && where.module && turned > 10 && firstDifference(nativeFrames.slice(0, 40), first) === 0,
      `without OffscreenCanvas the element runs the frames on the main thread (${turned} frames paced in 0.5 s) and ` +
      'draws the canvas itself: the first 40 frames are the native ones, as indexes and as canvas pixels');
    await plain.close();
  }

  // axe's rules on what the page shows now, each broken one with the elements it names.
  const violations = async (shown) => {
    await shown.addScriptTag({ path: axeScript });
    return shown.evaluate(async () => (await window.axe.run()).violations.map((rule) => ({
      rule: rule.id, impact: rule.impact, help: rule.help, at: rule.nodes.map((node) => node.target.join(' ')),
    })));
  };

  // A phone (touch, three device pixels a CSS pixel) and a laptop: the frame takes the space the
  // rest leaves at a whole number of device pixels a frame pixel, every control stays on screen
  // and Tab reaches the file button; nothing the page asks for is missing. axe finds nothing
  // wrong on the page with every fold open (the downloads loaded) nor on embed.html.
  const sizes = [
    { name: 'phone', width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true },
    { name: 'laptop', width: 1366, height: 657, deviceScaleFactor: 1 },
  ];
  for (const size of sizes) {
    const sized = await browser.newPage();
    const missing = [];
    sized.on('response', (response) => { if (response.status() >= 400) missing.push(response.url()); });
    await sized.setViewport(size);
    await sized.goto(url);
    await sized.waitForSelector('body[data-ready="yes"]', { timeout: 60000 });
    await new Promise((resolve) => setTimeout(resolve, 500));
    await sized.screenshot({ path: path.join(screenshots, `${size.name}.png`) });
    const layout = await sized.evaluate((frameSide) => {
      const canvas = document.querySelector('korvander-viewer').shadowRoot.querySelector('canvas');
      const box = canvas.getBoundingClientRect();
      const panel = document.querySelector('.panel').getBoundingClientRect();
      const bottom = Math.max(...[...document.querySelectorAll('button, #console')]
        .map((e) => e.getBoundingClientRect().bottom));
      const ratio = window.devicePixelRatio;
      const scale = Math.round(box.width * ratio / frameSide);
      // The next whole scale, where the rest of the page stands now.
      const grow = (frameSide * (scale + 1)) / ratio - box.width;
      const beside = panel.left >= box.right;
      const nextFits = beside
        ? box.bottom + grow <= window.innerHeight && panel.right + grow <= window.innerWidth
        : box.right + grow / 2 <= window.innerWidth && bottom + grow <= window.innerHeight;
      return { side: box.width, devicePixels: box.width * ratio, scale, nextFits, beside, bottom,
        height: window.innerHeight, label: canvas.getAttribute('aria-label'),
        viewport: document.querySelector('meta[name="viewport"]') !== null,
        hint: document.getElementById('hint').textContent,
        controls: !document.querySelector('korvander-viewer').shadowRoot.querySelector('[part=controls]').hidden };
    }, side);
    const whole = Math.abs(layout.devicePixels - layout.scale * side) < 0.5;
    check(layout.viewport && whole && layout.bottom <= layout.height && !layout.nextFits,
      `${size.name}: the frame is ${layout.scale} device pixels a pixel (${layout.side} CSS px), the largest that fits, with the controls ${layout.beside ? 'beside it' : 'below it'}, ending at ${layout.bottom} of ${layout.height}`);
    check(layout.label !== null && layout.label.length > 0, `${size.name}: the canvas is named`);
    check(missing.length === 0, `${size.name}: every file the page asks for is served ${JSON.stringify(missing)}`);
    if (size.hasTouch) {
      check(layout.hint.startsWith('Tap') && layout.controls,
        `${size.name}: the frame has its play and stop buttons, and the hint speaks of tapping: ${layout.hint}`);
    } else {
      const reached = [];
      for (let n = 0; n < 6; n += 1) {
        await sized.keyboard.press('Tab');
        reached.push(await sized.evaluate(() => document.activeElement.id));
      }
      check(reached.includes('choose-button'), `${size.name}: Tab reaches the file button ${JSON.stringify(reached)}`);
    }
    for (const summary of await sized.$$('details:not([open]) > summary')) await summary.click();
    await sized.waitForSelector('details.share[data-formats="known"]', { timeout: 10000 }).catch(() => {});
    const folds = await sized.$$eval('details', (all) => all.map((fold) => fold.open));
    const onPage = await violations(sized);
    check(folds.length > 0 && folds.every((open) => open) && onPage.length === 0,
      `${size.name}: axe finds no violations on index.html with its ${folds.length} fold(s) open ${JSON.stringify(onPage)}`);
    await sized.goto(`${url}embed.html`);
    await sized.evaluate(() => Promise.all([...document.querySelectorAll('korvander-viewer')].map((v) => v.ready)));
    const onEmbed = await violations(sized);
    check(onEmbed.length === 0, `${size.name}: axe finds no violations on embed.html ${JSON.stringify(onEmbed)}`);
    await sized.close();
  }
} finally {
  await site.close();
}
finish('The page in Chromium:');
