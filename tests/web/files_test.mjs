// The page's worker and its files in headless Chromium, against the native programs:
//   node files_test.mjs SITE_DIR NATIVE_BIN_DIR WORK_DIR
// A PLY that keeps the importer busy for ever is stopped at the time limit with the page's
// message while frames keep coming and Esc still stops the viewer; the page's memory after ten
// large drops is back near its start; a glTF dropped with its .bin and texture (also as its
// folder, and chosen with the file button) and an OBJ with its .mtl and textures give the
// native chain's test.kvx and leave the picture as it was; the same glTF without its .bin names
// the missing file; a model and a picture dropped together set both; files that cannot be shown
// are refused in the user's words, never with the module's own file names; and the page opened
// from file:// converts in its blob worker. Files are dropped as from disk through the
// browser's own drag events.
import { createHash } from 'node:crypto';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { check, finish, folderArguments, openSite, prepareChain } from './harness.mjs';

const usage = 'usage: node files_test.mjs SITE_DIR NATIVE_BIN_DIR WORK_DIR\n' +
  "The page's worker and its files, the page built in SITE_DIR in headless Chromium, against the\n" +
  'native programs in NATIVE_BIN_DIR; scratch files go to WORK_DIR.\n';
const [siteDir, binDir, workDir] = folderArguments(usage, 3);
const models = '/usr/share/assimp/models';
const sha = (bytes) => createHash('sha256').update(bytes).digest('hex');
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
fs.mkdirSync(workDir, { recursive: true });

// The native chain, as the user runs it: test.kvx and my1.scx in `work`.
const prepare = (work, ...files) => prepareChain(binDir, work, ...files);

// A torus of ring x tube quads as a binary PLY: large, closed, past the chain's limits.
const torusPly = (ring, tube) => {
  const header = `ply\nformat binary_little_endian 1.0\nelement vertex ${ring * tube}\n` +
    'property float x\nproperty float y\nproperty float z\n' +
    `element face ${2 * ring * tube}\nproperty list uchar uint vertex_indices\nend_header\n`;
  const body = Buffer.alloc(ring * tube * 12 + 2 * ring * tube * 13);
  let at = 0;
  for (let i = 0; i < ring; i += 1) {
    for (let j = 0; j < tube; j += 1) {
      const u = (2 * Math.PI * i) / ring;
      const v = (2 * Math.PI * j) / tube;
      const r = 2 + 0.5 * Math.cos(v);
      at = body.writeFloatLE(r * Math.cos(u), at);
      at = body.writeFloatLE(r * Math.sin(u), at);
      at = body.writeFloatLE(0.5 * Math.sin(v), at);
    }
  }
  const index = (a, b) => (a % ring) * tube + (b % tube);
  for (let i = 0; i < ring; i += 1) {
    for (let j = 0; j < tube; j += 1) {
      for (const face of [[index(i, j), index(i + 1, j), index(i + 1, j + 1)], [index(i, j), index(i + 1, j + 1), index(i, j + 1)]]) {
        at = body.writeUInt8(3, at);
        for (const k of face) at = body.writeUInt32LE(k, at);
      }
    }
  }
  return Buffer.concat([Buffer.from(header), body]);
};

// A side x side RGB PNG of noise over a gradient, so it holds many colours and compresses badly.
const noisePng = (side) => {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (bytes) => {
    let c = 0xffffffff;
    for (const b of bytes) c = crcTable[(c ^ b) & 255] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, 'latin1');
    const tail = Buffer.alloc(4);
    tail.writeUInt32BE(crc(Buffer.concat([head.subarray(4), data])), 0);
    return Buffer.concat([head, data, tail]);
  };
  const raw = Buffer.alloc(side * (1 + 3 * side));
  let seed = 12345;
  for (let y = 0; y < side; y += 1) {
    const row = y * (1 + 3 * side);
    for (let x = 0; x < side; x += 1) {
      seed = (seed * 1103515245 + 12345) >>> 0;
      raw[row + 1 + 3 * x] = (x * 255) / side + (seed & 31);
      raw[row + 2 + 3 * x] = (y * 255) / side + ((seed >> 5) & 31);
      raw[row + 3 + 3 * x] = (seed >> 10) & 255;
    }
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(side, 0);
  ihdr.writeUInt32BE(side, 4);
  ihdr.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', ihdr),
    chunk('IDAT', zlib.deflateSync(raw, { level: 1 })), chunk('IEND', Buffer.alloc(0))]);
};

// The site, on 127.0.0.1 only.
const site = await openSite(siteDir);
const { url, browser } = site;

// The resident memory of the browser's renderer processes (the page, its worker and their
// WebAssembly memories), in bytes, from /proc.
const rendererBytes = () => {
  const browserPid = browser.process().pid;
  const children = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      children.set(Number(entry), parent);
    } catch { /* gone meanwhile */ }
  }
  const descends = (pid) => {
    for (let p = pid, hops = 0; p > 1 && hops < 10; p = children.get(p) ?? 0, hops += 1) if (p === browserPid) return true;
    return false;
  };
  let bytes = 0;
  for (const pid of children.keys()) {
    try {
      if (!descends(pid) || !fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('--type=renderer')) continue;
      bytes += Number(/VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) * 1024;
    } catch { /* gone meanwhile */ }
  }
  return bytes;
};
const mb = (bytes) => `${(bytes / 2 ** 20).toFixed(0)} MB`;

// A file of the test's own, where the page can fetch it.
const written = (name, bytes) => {
  const file = path.join(workDir, 'fixtures', name);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, bytes);
  return file;
};
// Files and folders dropped together on the page as a user drops them from disk: the browser's
// own drag events (CDP's Input.dispatchDragEvent), so the page reads real files and entries.
const sessions = new WeakMap();
const dropFiles = async (page, paths) => {
  if (!sessions.has(page)) sessions.set(page, await page.createCDPSession());
  const data = { items: [], files: paths, dragOperationsMask: 1 };
  for (const type of ['dragEnter', 'dragOver', 'drop']) {
    await sessions.get(page).send('Input.dispatchDragEvent', { type, x: 100, y: 100, data });
  }
};
const dropOn = async (page, paths, timeout = 60000) => {
  await page.evaluate(() => { document.getElementById('message').textContent = '\u0000'; });
  await dropFiles(page, paths);
  await page.waitForFunction(() => {
    const now = document.getElementById('message').textContent;
    return now !== '\u0000' && !now.startsWith('Converting ');
  }, { timeout });
  return page.evaluate(() => ({ message: document.getElementById('message').textContent,
    refused: document.getElementById('message').classList.contains('refused') }));
};
// The same through the file button's chooser (several files at once), as a user picks them:
// the files stay on disk, not in the page's memory.
const chooseOn = async (page, paths, timeout = 60000) => {
  await page.evaluate(() => { document.getElementById('message').textContent = '\u0000'; });
  await (await page.$('#choose-file')).uploadFile(...paths);
  await page.waitForFunction(() => {
    const now = document.getElementById('message').textContent;
    return now !== '\u0000' && !now.startsWith('Converting ');
  }, { timeout });
  return page.evaluate(() => ({ message: document.getElementById('message').textContent,
    refused: document.getElementById('message').classList.contains('refused') }));
};
const shownFiles = (page) => page.evaluate(async () => {
  const k = window.korvander;
  return { image: Array.from(await k.bytes('objectImage')), picture: Array.from(await k.bytes('picture')) };
});
const presents = (page) => page.evaluate(async () => (await window.korvander.inspect()).presents);
const turnAgain = (page) => page.evaluate(() => { window.korvander.start(); window.korvander.loop(); });
const openPage = async (address) => {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.setViewport({ width: 900, height: 900 });
  await page.goto(address);
  await page.waitForSelector('body[data-ready="yes"]', { timeout: 60000 });
  return { page, errors };
};
const read = (file) => fs.readFileSync(file);
// What the page never says: the model module's own file names, the chain's file names, the
// importer's name.
const internal = /\/models|zarvok|test\.kvx|assimp/;

try {
  const { page, errors } = await openPage(url);

  // The hanging PLY: a header that never ends keeps assimp's reader spinning. The page stops
  // it at the time limit (a short one here; the page's own is the native 30 s) while the
  // sample keeps turning and the page answers; then a good file is taken by a fresh worker.
  const nativeLimit = await page.evaluate(async () => (await window.korvander.inspect()).timeLimitMs);
  check(nativeLimit === 30000, `the page's time limit is the native importer's: ${nativeLimit} ms`);
  const hanging = written('issue623.ply', read(`${models}/PLY/issue623.ply`).toString('latin1').replace('end_header', 'end[header'));
  const limitMs = 3000;
  await page.evaluate((ms) => window.korvander.setTimeLimit(ms), limitMs);
  await turnAgain(page);
  await page.evaluate(() => {
    // The longest wait between two animation frames while the worker spins.
    window.longestGap = 0;
    let last = performance.now();
    const watch = (now) => {
      window.longestGap = Math.max(window.longestGap, now - last);
      last = now;
      if (window.watching) requestAnimationFrame(watch);
    };
    window.watching = true;
    requestAnimationFrame(watch);
  });
  const startedAt = Date.now();
  const framesBefore = await presents(page);
  await dropFiles(page, [hanging]);
  await sleep(1500);
  const during = await page.evaluate(() => document.getElementById('message').textContent);
  const asked = Date.now();
  await page.evaluate(() => document.getElementById('run-again').getBoundingClientRect());
  const answeredMs = Date.now() - asked;
  const answered = answeredMs < 250;
  const framesDuring = (await presents(page)) - framesBefore;
  check(during.startsWith('Converting issue623.ply ... (') && answered && framesDuring > 40,
    `while the worker spins the page says ${JSON.stringify(during)}, answers in ${answeredMs} ms, and showed ${framesDuring} frames in 1.5 s`);
  // Esc still reaches the viewer while the worker spins.
  await page.keyboard.down('Escape');
  const escaped = await page.waitForFunction(() => !window.korvander.report().running, { timeout: 1000 })
    .then(() => true, () => false);
  await page.keyboard.up('Escape');
  const escapedAt = Date.now() - startedAt;
  check(escaped && escapedAt < limitMs &&
    (await page.$eval('#console', (e) => e.textContent)).includes('03: Terminated by user'),
  `Esc pressed while the worker spins stops the viewer with 03 (${escapedAt} ms after the drop)`);
  await turnAgain(page);
  await page.waitForFunction(() => document.getElementById('message').classList.contains('refused'), { timeout: 20000 });
  const stoppedAfter = Date.now() - startedAt;
  const stopped = await page.evaluate(() => ({ message: document.getElementById('message').textContent,
    worker: window.korvander.worker(), gap: window.longestGap }));
  await page.evaluate(() => { window.watching = false; });
  check(stopped.message.startsWith('issue623.ply: stopped after 3 s') && !stopped.worker.running &&
    stoppedAfter >= limitMs && stoppedAfter < limitMs + 2000,
    `stopped after ${stoppedAfter} ms with ${JSON.stringify(stopped.message)}; the longest gap between frames was ${stopped.gap.toFixed(0)} ms`);
  check(stopped.gap < 200, `no frame waited for the worker (longest gap ${stopped.gap.toFixed(0)} ms)`);
  // A file dropped while the worker spins replaces that work: it is shown, and the limit of
  // the one replaced says nothing afterwards.
  await dropFiles(page, [hanging]);
  await sleep(500);
  const replacing = await dropOn(page, [`${models}/3DS/fels.3ds`]);
  await sleep(limitMs + 500);
  const later = await page.evaluate(() => document.getElementById('message').textContent);
  check(!replacing.refused && later === replacing.message,
    `fels.3ds dropped while issue623.ply spins replaces it: ${JSON.stringify(later.trim())} stays after the limit`);
  await page.evaluate(async () => window.korvander.setTimeLimit((await window.korvander.inspect()).timeLimitMs));
  const fels = prepare(path.join(workDir, 'fels'), `${models}/3DS/fels.3ds`);
  const afterHang = await dropOn(page, [`${models}/3DS/fels.3ds`]);
  check(!afterHang.refused && Buffer.from((await shownFiles(page)).image).equals(fels.image),
    `a fresh worker takes the next file: fels.3ds shown, its test.kvx the native chain's (${JSON.stringify(afterHang.message.trim())})`);

  // A glTF with its .bin and texture, and an OBJ with its .mtl and textures, dropped together:
  // the native chain's test.kvx, and the textures are not taken for the picture.
  const before = Buffer.from((await shownFiles(page)).picture);
  const gltfDir = `${models}/glTF2/BoxTextured-glTF`;
  const objDir = `${models}/OBJ`;
  const together = [
    ['BoxTextured.gltf', gltfDir, ['BoxTextured.gltf', 'BoxTextured0.bin', 'CesiumLogoFlat.png']],
    ['spider.obj', objDir, ['spider.obj', 'spider.mtl', 'wal67ar_small.jpg', 'wal69ar_small.jpg',
      'SpiderTex.jpg', 'drkwood2.jpg', 'engineflare1.jpg']],
  ];
  const nativeOf = {};
  for (const [model, dir, names] of together) {
    const native = prepare(path.join(workDir, model), path.join(dir, model));
    nativeOf[model] = native;
    const shown = await dropOn(page, names.map((name) => path.join(dir, name)));
    const files = await shownFiles(page);
    check(!shown.refused && Buffer.from(files.image).equals(native.image) && !internal.test(shown.message),
      `${names.join(' + ')} dropped together: the page's test.kvx is the native chain's (${JSON.stringify(shown.message.trim())})`);
    check(Buffer.from(files.picture).equals(before), `${model}: its textures are not taken for the picture`);
  }
  await page.screenshot({ path: path.join(workDir, 'gltf_with_bin.png') });
  // The glTF's folder dropped whole: its files keep their paths in it, so its references
  // resolve; and the same three files chosen at once with the file button.
  const folder = await dropOn(page, [gltfDir]);
  check(!folder.refused && Buffer.from((await shownFiles(page)).image).equals(nativeOf['BoxTextured.gltf'].image) &&
    folder.message.startsWith('BoxTextured-glTF/BoxTextured.gltf: '),
  `the folder BoxTextured-glTF dropped: its glTF shown as natively (${JSON.stringify(folder.message.trim())})`);
  await dropOn(page, [`${models}/3DS/fels.3ds`]);
  const chosen = await chooseOn(page, together[0][2].map((name) => path.join(gltfDir, name)));
  check(!chosen.refused && Buffer.from((await shownFiles(page)).image).equals(nativeOf['BoxTextured.gltf'].image),
    `BoxTextured.gltf, its .bin and texture chosen at once with the file button: shown as natively (${JSON.stringify(chosen.message.trim())})`);

  // The same glTF without its .bin: refused, naming it; the last model goes on turning.
  await turnAgain(page);
  const missing = await dropOn(page, [`${gltfDir}/BoxTextured.gltf`]);
  const first = await presents(page);
  await sleep(400);
  check(missing.refused && missing.message.includes('BoxTextured.gltf: the file "BoxTextured0.bin" it refers to is missing') &&
    (await presents(page)) > first, `BoxTextured.gltf without its .bin: ${JSON.stringify(missing.message.trim())}, the last model still turning`);

  // A model and a picture dropped together: both set, each as the native chain makes it.
  const both = prepare(path.join(workDir, 'both'), `${models}/3DS/fels.3ds`, `${models}/3DS/IMAGE1.jpg`);
  const set = await dropOn(page, [`${models}/3DS/fels.3ds`, `${models}/3DS/IMAGE1.jpg`]);
  const setFiles = await shownFiles(page);
  check(!set.refused && Buffer.from(setFiles.image).equals(both.image) && Buffer.from(setFiles.picture).equals(both.picture),
    `fels.3ds + IMAGE1.jpg dropped together set both, as the native chain makes them (${JSON.stringify(set.message.trim())})`);

  // Refusals in the user's words, each naming the file as the user does.
  const refusals = [
    [[`${models}/PLY/points.ply`], 'points.ply: it holds only points, no faces'],
    [[written('lines.obj', 'v 0 0 0\nv 1 0 0\nv 0 1 0\nl 1 2\nl 2 3\n')], 'lines.obj: it holds only lines, no faces'],
    [[written('tiny.obj', '# nothing\n')], 'tiny.obj: no triangle mesh in the model'],
    [[written('notes.txt', 'These are notes.\n')], 'notes.txt: not a file this page reads: a model is .3ds, OBJ, ' +
      'PLY, STL, glTF/GLB, OFF or .kvx (with the files it refers to), a picture PNG, JPEG or .scx'],
    [[written('notes.ply', 'These are notes, not a model.\n')], 'notes.ply: it cannot be read as PLY (it is damaged, or not PLY at all)'],
    [[`${models}/glTF2/draco/2CylinderEngine.gltf`,
      `${models}/glTF2/draco/2CylinderEngine.bin`],
    '2CylinderEngine.gltf: its meshes are Draco-compressed'],
    [[written('future.gltf', '{"asset":{"version":"3.0"},"scene":0}')], 'future.gltf: it is glTF 3.0, which this importer does not read'],
  ];
  for (const [files, words] of refusals) {
    const shown = await dropOn(page, files);
    check(shown.refused && shown.message.startsWith(words) && !internal.test(shown.message),
      `${files.map((f) => path.basename(f)).join(' + ')} refused: ${JSON.stringify(shown.message.trim())}`);
  }
  const sphereOk = await dropOn(page, [`${models}/3DS/fels.3ds`]);
  check(!sphereOk.refused, 'a good model is taken after the refusals');

  check(errors.length === 0, `no script errors in the page ${JSON.stringify(errors)}`);
  await page.close();

  // Memory: ten large drops (a 400,000-face PLY and a 3000 x 3000 noise PNG in turn) on a page
  // just opened. The worker is dropped after each large job, so what the renderer processes hold
  // (sampled every 50 ms, the worker's WebAssembly memory included) comes back near its start.
  {
    const fresh = await openPage(url);
    const ply = written('torus.ply', torusPly(400, 500));
    const png = written('noise.png', noisePng(3000));
    const cdp = await fresh.page.createCDPSession();
    // Garbage collected, and the browser told memory is short, so it hands back to the system
    // what its allocators keep freed for reuse: what is left is what the page holds.
    const collect = async () => {
      await cdp.send('HeapProfiler.collectGarbage');
      await cdp.send('Memory.simulatePressureNotification', { level: 'critical' });
      await sleep(1500);
    };
    // What the first drops cost once (the worker's scripts, compiled and kept by the browser) is
    // counted apart: the start is measured after one drop of each kind.
    await collect();
    const opened = rendererBytes();
    await dropOn(fresh.page, [ply], 120000);
    await dropOn(fresh.page, [png], 120000);
    await collect();
    const start = rendererBytes();
    const startHeap = (await cdp.send('Runtime.getHeapUsage')).usedSize;
    let peak = start;
    const sampler = setInterval(() => { peak = Math.max(peak, rendererBytes()); }, 50);
    let peakWorker = 0;
    const times = [];
    for (let n = 0; n < 10; n += 1) {
      const [name, file] = n % 2 === 0 ? ['torus.ply', ply] : ['noise.png', png];
      const began = Date.now();
      const shown = await dropOn(fresh.page, [file], 120000);
      times.push(Date.now() - began);
      peakWorker = Math.max(peakWorker, await fresh.page.evaluate(() => window.korvander.worker().memory));
      if (shown.refused) check(false, `${name} (large drop ${n + 1}) refused: ${shown.message}`);
    }
    clearInterval(sampler);
    await collect();
    const end = rendererBytes();
    const endHeap = (await cdp.send('Runtime.getHeapUsage')).usedSize;
    const workerAfter = await fresh.page.evaluate(() => window.korvander.worker());
    console.log(`info ten large drops (${(fs.statSync(ply).size / 2 ** 20).toFixed(1)} MB PLY, ${(fs.statSync(png).size / 2 ** 20).toFixed(1)} MB PNG) took ${times.map((t) => (t / 1000).toFixed(1)).join(', ')} s`);
    console.log(`info renderer memory: ${mb(opened)} on opening, ${mb(start)} at the start (after one drop of each), ${mb(peak)} at most, ${mb(end)} after; the worker's modules held up to ${mb(peakWorker)}; main-thread JS heap ${mb(startHeap)} -> ${mb(endHeap)}`);
    check(!workerAfter.running && peak > start + 100 * 2 ** 20 && end < start + 32 * 2 ** 20,
      `after ten large drops the renderers hold ${mb(end)}, within 32 MB of the ${mb(start)} at the start (${mb(peak)} at most), and no worker is left`);
    check(fresh.errors.length === 0, `no script errors in the fresh page ${JSON.stringify(fresh.errors)}`);
    await fresh.page.close();
  }

  // From file://: no worker starts from a file there, so the page makes one from a blob.
  const local = await openPage(`file://${siteDir}/index.html`);
  const localShown = await dropOn(local.page, [`${models}/3DS/fels.3ds`, `${models}/3DS/IMAGE1.jpg`]);
  const localFiles = await shownFiles(local.page);
  check(!localShown.refused && Buffer.from(localFiles.image).equals(both.image) && Buffer.from(localFiles.picture).equals(both.picture),
    `opened from file://, fels.3ds + IMAGE1.jpg are converted in the page's blob worker as natively (${JSON.stringify(localShown.message.trim())})`);
  check(local.errors.length === 0, `no script errors in the page opened from file:// ${JSON.stringify(local.errors)}`);
} finally {
  await site.close();
}
finish('The page\'s files and worker in Chromium:');
