// The frame loop in Chromium: node page_bench.mjs SITE_DIR WEB_BENCH_DIR RUNS_DIR [SAMPLE_MS SPHERE_MS]
// Times 1000 unpaced frame steps of the sample and of the 20,000-face sphere in headless
// Chromium, three ways, the best of ten runs each in ms a frame (the machine is shared, and the
// first runs wait for the engine's optimised code, compiled on another thread meanwhile):
//   - the frame step alone: frame_loop_bench itself, built for the page (WEB_BENCH_DIR's
//     frame_loop_page), on RUNS_DIR/sample and RUNS_DIR/sphere, the files the native and node
//     runs take, so its time is the one to set beside theirs;
//   - the page's module's steps, which also keep each frame for the GIF the page offers;
//   - and those with each frame expanded to RGBA and put on the canvas.
// The page's own sample and the sphere dropped on it (RUNS_DIR/sphere.3ds) must be the same
// object images as the runs' test.kvx, or the timings are of different cases: it stops
// otherwise. Given the native times a frame, it prints the ratios to them too.
import fs from 'node:fs';
import path from 'node:path';

import { serve } from '../../tests/web/harness.mjs';
import { openSite } from './site_in_chromium.mjs';

const given = process.argv.slice(2);
if (given.length !== 3 && given.length !== 5) {
  process.stderr.write('usage: node page_bench.mjs SITE_DIR WEB_BENCH_DIR RUNS_DIR [SAMPLE_MS SPHERE_MS]\n');
  process.exit(2);
}
const [siteDir, benchDir, runsDir] = given.slice(0, 3).map((p) => path.resolve(p));
const native = { sample: Number(given[3]), sphere: Number(given[4]) };
const runs = 10;
const models = ['sample', 'sphere'];
const filesOf = (model) => ({
  image: fs.readFileSync(path.join(runsDir, model, 'test.kvx')),
  picture: fs.readFileSync(path.join(runsDir, model, 'my1.scx')),
});
const best = (times) => Math.min(...times);

const { url, browser, close } = await openSite(siteDir);
const bench = await serve(path.join(benchDir, 'bench/web'));
try {
  // The frame step alone: one module a model, its main run on the model's files. The tab
  // opens the module's script itself, so that the page is of the server's origin.
  const alone = {};
  const loopPage = await browser.newPage();
  await loopPage.goto(`${bench.url}frame_loop_page.js`);
  await loopPage.addScriptTag({ url: `${bench.url}frame_loop_page.js` });
  for (const model of models) {
    const { image, picture } = filesOf(model);
    const times = await loopPage.evaluate(async (image, picture, runs) => {
      const said = [];
      const module = await createFrameLoopBench({ print: (line) => said.push(line), printErr: (line) => said.push(line) });
      module.FS.mkdirTree('/run');
      module.FS.writeFile('/run/test.kvx', new Uint8Array(image));
      module.FS.writeFile('/run/my1.scx', new Uint8Array(picture));
      if (module.callMain(['--runs', String(runs), '/run']) !== 0) throw new Error(said.join('\n'));
      return said.map((line) => line.match(/^(\d+) frames, ([0-9.]+) ms a frame$/))
        .map(([, frames, ms]) => ({ frames: Number(frames), ms: Number(ms) }));
    }, Array.from(image), Array.from(picture), runs);
    alone[model] = { frames: times[0].frames, ms: best(times.map((t) => t.ms)) };
  }
  await loopPage.close();

  // The element's main-thread path, where the module and the page's steps can be timed from the
  // page itself (where the browser hands the canvas over, they run in the element's worker).
  const page = await browser.newPage();
  await page.evaluateOnNewDocument(() => { delete HTMLCanvasElement.prototype.transferControlToOffscreen; });
  await page.goto(url);
  await page.waitForSelector('body[data-ready="yes"]');
  const objectImage = () => page.evaluate(() => {
    const m = window.korvander.module;
    return Array.from(m.HEAPU8.subarray(m._kxl_object_image(), m._kxl_object_image() + m._kxl_object_image_size()));
  });
  const time = () => page.evaluate(async (runs) => {
    const k = window.korvander;
    k.stop();
    const run = async (step) => {
      k.module._kxl_start();
      const start = performance.now();
      let frames = 0;
      for (let running = true; running; frames += 1) running = await step();
      return { frames, ms: (performance.now() - start) / frames };
    };
    const steps = [];
    const canvas = [];
    for (let n = 0; n < runs; n += 1) {
      steps.push(await run(() => k.module._kxl_frame() === 1));
      canvas.push(await run(k.step));
    }
    return { steps, canvas };
  }, runs);
  const timed = {};
  for (const model of models) {
    if (model === 'sphere') {
      const bytes = fs.readFileSync(path.join(runsDir, 'sphere.3ds'));
      await page.evaluate(async (data) => {
        const transfer = new DataTransfer();
        transfer.items.add(new File([new Uint8Array(data)], 'sphere.3ds'));
        document.getElementById('drop-area').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
      }, Array.from(bytes));
      await page.waitForFunction(() => document.getElementById('message').textContent.includes('shown with'), { timeout: 60000 });
    }
    if (!Buffer.from(await objectImage()).equals(filesOf(model).image)) {
      throw new Error(`the page's ${model} is not ${path.join(runsDir, model, 'test.kvx')}: the timings would be of different cases`);
    }
    const t = await time();
    const frames = new Set([...t.steps, ...t.canvas].map((r) => r.frames));
    if (frames.size !== 1 || !frames.has(alone[model].frames)) {
      throw new Error(`the page's ${model} ran ${[...frames].join(', ')} frames, frame_loop_page ${alone[model].frames}`);
    }
    timed[model] = { steps: best(t.steps.map((r) => r.ms)), canvas: best(t.canvas.map((r) => r.ms)) };
  }
  const ratio = (model, ms) => (native[model] > 0 ? ` (${(ms / native[model]).toFixed(2)} x native)` : '');
  for (const model of models) {
    const a = alone[model].ms;
    const { steps, canvas } = timed[model];
    console.log(`${model} Chromium: ${a.toFixed(4)} ms a frame, the frame step alone${ratio(model, a)}; ` +
      `the page's ${steps.toFixed(4)} with the frames kept for the GIF${ratio(model, steps)}, ` +
      `${canvas.toFixed(4)} with the canvas too`);
  }
} finally {
  bench.server.close();
  await close();
}
