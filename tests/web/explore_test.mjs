// Explore mode in the page, in headless Chromium, against the native viewer:
//   node explore_test.mjs SITE_DIR NATIVE_BIN_DIR WORK_DIR
// With "Explore" pressed, Space pauses the model (two readings of its angles equal, the frames
// too); a mouse drag and an arrow key turn it by the rotation's own steps, and each frame shown
// then is the native viewer's frame at the same angles (VIEWER_EXPLORE=1 VIEWER_ANGLES=...
// VIEWER_DUMP), as palette indexes and as canvas pixels; Space again resumes it (readings
// differ), also paced in real time; a finger's drag on a phone turns it; "Loop" runs past frame
// 1000; leaving explore mode starts the specified run anew; "Fullscreen" gives the frame the
// whole screen at a whole scale; the new controls are 44 px targets.
// Screenshots of the page go to WORK_DIR/screenshots.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {
  check, finish, folderArguments, openSite, paletteOf, prepareChain, rgbaOf,
} from './harness.mjs';

const usage = 'usage: node explore_test.mjs SITE_DIR NATIVE_BIN_DIR WORK_DIR\n' +
  'Explore mode in the page built in SITE_DIR, in headless Chromium, against the native viewer in\n' +
  'NATIVE_BIN_DIR; scratch files and screenshots go to WORK_DIR (emptied first).\n';
const [siteDir, binDir, workDir] = folderArguments(usage, 3);
const side = 256;
const presentedRows = 255;

// The sample through the native chain, as the page makes it.
const sampleDir = path.join(workDir, 'sample');
fs.rmSync(workDir, { recursive: true, force: true });
fs.mkdirSync(workDir, { recursive: true });
const palette = paletteOf(prepareChain(binDir, sampleDir).picture);
// The native viewer's first frame in explore mode at the given angles.
let dumps = 0;
const nativeFrameAt = ({ x, y, z }) => {
  dumps += 1;
  const dir = path.join(workDir, `at_${dumps}`);
  execFileSync(path.join(binDir, 'viewer'), {
    cwd: sampleDir,
    env: { ...process.env, VIEWER_DISPLAY: 'headless', VIEWER_EXPLORE: '1', VIEWER_ANGLES: `${x},${y},${z}`,
      VIEWER_ESC_AFTER: '1', VIEWER_DUMP: dir },
  });
  return fs.readFileSync(path.join(dir, 'frame_0001.raw'));
};

// The site, on 127.0.0.1 only.
const site = await openSite(siteDir);
const { url, browser } = site;
const screenshots = path.join(workDir, 'screenshots');
fs.mkdirSync(screenshots, { recursive: true });

// The page's reading of the shown frame's angles, and that frame as the module's indexes and
// as the canvas's pixels.
const unpack = (packed) => ({ x: packed & 1023, y: (packed >> 10) & 1023, z: (packed >> 20) & 1023,
  paused: (packed & (1 << 30)) !== 0 });
const angles = (page) => page.evaluate(async () => (await window.korvander.inspect()).angles).then(unpack);
const shown = (page) => page.evaluate(async (rows) => {
  const k = window.korvander;
  const indexes = Array.from(await k.bytes('indexes', rows));
  const { angles, pixels } = await k.inspect(rows);
  return { angles, indexes, pixels: Array.from(pixels) };
}, presentedRows).then((s) => ({ ...s, angles: unpack(s.angles) }));
const step = (page, frames = 1) => page.evaluate(async (n) => {
  let running = true;
  for (let i = 0; i < n && running; i += 1) running = await window.korvander.step();
  return running;
}, frames);
const same = (a, b) => a.x === b.x && a.y === b.y && a.z === b.z;
const text = (a) => `${a.x},${a.y},${a.z}`;
// The frame shown is the native viewer's at its angles, as indexes and as pixels.
const checkNative = (frame, what) => {
  const native = nativeFrameAt(frame.angles);
  check(Buffer.from(frame.indexes).equals(native) && Buffer.from(frame.pixels).equals(rgbaOf(native, palette)),
    `${what}: the frame at ${text(frame.angles)} is the native viewer's, as indexes and as canvas pixels`);
};
const turn = (from, steps) => (((from + steps) % 1024) + 1024) % 1024;

try {
  const page = await browser.newPage();
  const pageErrors = [];
  page.on('pageerror', (error) => pageErrors.push(String(error)));
  await page.setViewport({ width: 900, height: 900 });
  await page.goto(url);
  await page.waitForSelector('body[data-ready="yes"]', { timeout: 60000 });

  // Explore: the run goes on from where its turn stands; steps from here on are the test's.
  await page.click('#explore');
  await page.evaluate(() => window.korvander.stop());
  check(await page.$eval('#explore', (e) => e.getAttribute('aria-pressed')) === 'true',
    'the Explore button is pressed');
  check(await page.evaluate(() => document.activeElement.id) === 'viewer', 'the frame has the keys');

  // Space: paused from the next frame on, which is drawn where the turn stands.
  await page.keyboard.press(' ');
  await step(page);
  const paused1 = await shown(page);
  await step(page, 3);
  const paused2 = await shown(page);
  check(paused1.angles.paused && same(paused1.angles, paused2.angles)
    && Buffer.from(paused1.indexes).equals(Buffer.from(paused2.indexes)),
  `Space pauses: two readings ${text(paused1.angles)} and ${text(paused2.angles)} three frames apart, and their frames, equal`);
  checkNative(paused2, 'paused');

  // A mouse drag: 20 frame pixels to the right and 6 up at the canvas's scale (80 and 24 steps).
  const box = await page.$eval('#viewer', ({ canvas: e }) => { const r = e.getBoundingClientRect(); return { x: r.x, y: r.y, width: r.width }; });
  const perPixel = box.width / side;
  await page.mouse.move(box.x + box.width / 2, box.y + box.width / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width / 2 + 20 * perPixel, box.y + box.width / 2 - 6 * perPixel, { steps: 7 });
  await page.mouse.up();
  await step(page);
  const dragged = await shown(page);
  check(dragged.angles.x === turn(paused2.angles.x, 24) && dragged.angles.y === turn(paused2.angles.y, 80)
    && dragged.angles.z === paused2.angles.z,
  `a drag of 20 frame pixels right and 6 up (${box.width} CSS px a frame) turns ${text(paused2.angles)} to ${text(dragged.angles)}`);
  checkNative(dragged, 'after the drag');

  // Arrow keys: 16 steps a press.
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');
  await step(page);
  const keyed = await shown(page);
  check(keyed.angles.y === turn(dragged.angles.y, -16) && keyed.angles.x === turn(dragged.angles.x, -32),
    `Left and Down twice turn ${text(dragged.angles)} to ${text(keyed.angles)}`);
  checkNative(keyed, 'after the arrow keys');
  await page.screenshot({ path: path.join(screenshots, 'explore_paused.png') });

  // Space again: the turning resumes.
  await page.keyboard.press(' ');
  await step(page);
  const resumed1 = await angles(page);
  await step(page);
  const resumed2 = await angles(page);
  check(!resumed2.paused && !same(resumed1, resumed2),
    `Space resumes: two readings differ (${text(resumed1)}, ${text(resumed2)})`);

  // The same, paced by the page in real time.
  const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  await page.evaluate(() => window.korvander.loop());
  await page.keyboard.press(' ');
  await wait(300);
  const paced1 = await angles(page);
  await wait(400);
  const paced2 = await angles(page);
  await page.keyboard.press(' ');
  await wait(400);
  const paced3 = await angles(page);
  check(paced1.paused && same(paced1, paced2) && !paced3.paused && !same(paced2, paced3),
    `paced: paused readings 0.4 s apart equal (${text(paced1)}), resumed they differ (${text(paced3)})`);
  await page.evaluate(() => window.korvander.stop());

  // Loop: past frame 1000, still running, no 04.
  await page.click('#loop');
  await page.evaluate(() => window.korvander.stop());
  const looped = await page.evaluate(async () => {
    let running = true;
    let frames = 0;
    for (; frames < 1100 && running; frames += 1) running = await window.korvander.step();
    return { running, frames, console: document.getElementById('console').textContent };
  });
  check(looped.running && looped.frames === 1100 && !looped.console.includes('04'),
    `Loop: ${looped.frames} frames stepped and still running (${JSON.stringify(looped.console)})`);
  check(await page.$eval('#loop', (e) => e.checked), 'the Loop box is checked');
  await page.click('#loop');

  // Leaving explore mode: the specified run starts anew, frame 1 at 0,0,0, its turn its own.
  await page.click('#explore');
  await page.evaluate(() => window.korvander.stop());
  await step(page);
  const first = await angles(page);
  await step(page);
  const second = await angles(page);
  check(text(first) === '0,0,0' && text(second) === '8,4,2',
    `Explore off: the specified run anew (${text(first)}, then ${text(second)})`);

  // The new controls: 44 px targets at least.
  const targets = await page.evaluate(() => ['#explore', '.controls .toggle', '#fullscreen'].map((s) => {
    const r = document.querySelector(s).getBoundingClientRect();
    return { s, width: r.width, height: r.height };
  }));
  check(targets.every((t) => t.width >= 44 && t.height >= 44), `44 px targets: ${JSON.stringify(targets)}`);

  // Fullscreen: the frame alone on the screen at the largest whole scale, and back.
  const before = await page.$eval('#viewer', ({ canvas: e }) => e.getBoundingClientRect().width);
  await page.click('#fullscreen');
  await page.waitForFunction(() => document.fullscreenElement !== null, { timeout: 5000 }).catch(() => {});
  await wait(300);
  const full = await page.evaluate(() => ({
    element: document.fullscreenElement && document.fullscreenElement.id,
    width: document.getElementById('viewer').canvas.getBoundingClientRect().width,
    room: Math.min(window.innerWidth, window.innerHeight), ratio: window.devicePixelRatio }));
  const wanted = (Math.floor((full.room * full.ratio) / side) * side) / full.ratio;
  check(full.element === 'viewer' && full.width === wanted,
    `Fullscreen: the frame's box fills the screen, the frame ${full.width} CSS px in ${full.room} (wanted ${wanted})`);
  await page.screenshot({ path: path.join(screenshots, 'explore_fullscreen.png') });
  await page.evaluate(() => document.exitFullscreen());
  await page.waitForFunction(() => document.fullscreenElement === null, { timeout: 5000 }).catch(() => {});
  await wait(300);
  const after = await page.$eval('#viewer', ({ canvas: e }) => e.getBoundingClientRect().width);
  check(after === before, `out of fullscreen the frame is ${after} CSS px again (was ${before})`);
  check(pageErrors.length === 0, `no script errors in the page ${JSON.stringify(pageErrors)}`);

  // A phone: a finger's drag turns the model, as the mouse's does.
  const phone = await browser.newPage();
  await phone.setViewport({ width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true });
  await phone.goto(url);
  await phone.waitForSelector('body[data-ready="yes"]', { timeout: 60000 });
  await phone.tap('#explore');
  await phone.evaluate(() => window.korvander.stop());
  await phone.keyboard.press(' ');
  await step(phone);
  const still = await angles(phone);
  const pbox = await phone.$eval('#viewer', ({ canvas: e }) => { const r = e.getBoundingClientRect(); return { x: r.x, y: r.y, width: r.width }; });
  // Whole CSS pixels, as touch points come: 32 left and 16 down, 24 and 12 frame pixels at the
  // phone's 4 device pixels a frame pixel (3 a CSS pixel).
  const cx = Math.round(pbox.x + pbox.width / 2);
  const cy = Math.round(pbox.y + pbox.width / 2);
  await phone.touchscreen.touchStart(cx, cy);
  for (let i = 1; i <= 4; i += 1) await phone.touchscreen.touchMove(cx - 8 * i, cy + 4 * i);
  await phone.touchscreen.touchEnd();
  await step(phone);
  const touched = await shown(phone);
  const across = Math.trunc((32 * side) / pbox.width);
  const down = Math.trunc((16 * side) / pbox.width);
  check(touched.angles.y === turn(still.y, -4 * across) && touched.angles.x === turn(still.x, -4 * down),
    `a finger's drag of 32 CSS px left and 16 down (${across} and ${down} frame pixels at ${pbox.width} CSS px a frame) turns ${text(still)} to ${text(touched.angles)}`);
  checkNative(touched, 'after the finger');
  await phone.screenshot({ path: path.join(screenshots, 'explore_phone.png') });
  await phone.close();
} finally {
  await site.close();
}
finish('Explore mode in Chromium:');
