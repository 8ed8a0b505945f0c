// The page's main-thread time a frame: node page_main_thread.mjs SITE_DIR
// Lets the built-in sample run paced, as a visitor sees it, in headless Chromium and reads
// Chromium's own counters (the DevTools Performance domain, as puppeteer's page.metrics() does)
// over a stretch of frames: the main thread's task time (TaskDuration: everything it did, script,
// style, layout, paint and the canvas included), within it the script, layout and style time,
// and the main thread's processor time (ThreadTime), each divided by the frames presented in that
// stretch. The best of five stretches by task time: the machine is shared, and a busy machine
// stretches the task time (a task that waits for another thread counts while it waits).
import path from 'node:path';

import { openSite } from './site_in_chromium.mjs';

const [siteDir] = process.argv.slice(2).map((p) => path.resolve(p));
const stretchMs = 4000;
const { url, browser, close } = await openSite(siteDir);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
try {
  const page = await browser.newPage();
  await page.setViewport({ width: 900, height: 900 });
  await page.goto(url);
  await page.waitForSelector('body[data-ready="yes"]');
  const session = await page.createCDPSession();
  await session.send('Performance.enable');
  const metrics = async () => Object.fromEntries(
    (await session.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
  // The frames presented, asked of the module where it runs (the site of an older commit,
  // whose module ran on the main thread, hands the module itself to scripts).
  const presents = () => page.evaluate(async () => {
    const k = window.korvander;
    return k.inspect ? (await k.inspect()).presents : k.module._kxl_presents();
  });
  const stretches = [];
  for (let stretch = 0; stretch < 5; stretch += 1) {
    // A fresh run each time: 1000 frames last about 20 s, longer than a stretch.
    await page.evaluate(() => {
      const k = window.korvander;
      if (k.start) k.start();
      else k.module._kxl_start();
      k.loop();
    });
    await sleep(500);
    const before = await metrics();
    const first = await presents();
    await sleep(stretchMs);
    const after = await metrics();
    const frames = (await presents()) - first;
    const per = (name) => (1000 * (after[name] - before[name])) / frames;
    stretches.push({ frames, task: per('TaskDuration'), script: per('ScriptDuration'),
      layout: per('LayoutDuration'), style: per('RecalcStyleDuration'), cpu: per('ThreadTime') });
  }
  const best = stretches.reduce((a, b) => (b.task < a.task ? b : a));
  const ms = (v) => v.toFixed(3);
  console.log(`sample page main thread: ${ms(best.task)} ms a frame (task), of it script ` +
    `${ms(best.script)}, layout ${ms(best.layout)}, style ${ms(best.style)}; processor time ` +
    `${ms(best.cpu)} (${best.frames} frames in ` +
    `${stretchMs / 1000} s, best of ${stretches.length})`);
} finally {
  await close();
}
