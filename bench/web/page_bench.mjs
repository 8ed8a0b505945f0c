// The frame loop in the page: node page_bench.mjs SITE_DIR SPHERE.3ds
// Times 1000 unpaced frame steps of the built-in sample and of the dropped sphere in headless
// Chromium, the module's steps alone (the viewer's frame and the frames kept for the GIF the page
// offers) and with each frame expanded to RGBA and put on the canvas, and prints ms a frame.
import fs from 'node:fs';
import path from 'node:path';

import { openSite } from './site_in_chromium.mjs';

const [siteDir, spherePath] = process.argv.slice(2).map((p) => path.resolve(p));
const { url, browser, close } = await openSite(siteDir);
try {
  const page = await browser.newPage();
  await page.goto(url);
  await page.waitForSelector('body[data-ready="yes"]');
  const time = () => page.evaluate(() => {
    const k = window.korvander;
    k.stop();
    const run = (step) => {
      k.module._kxl_start();
      const start = performance.now();
      let frames = 0;
      for (let running = true; running; frames += 1) running = step();
      return (performance.now() - start) / frames;
    };
    return { steps: run(() => k.module._kxl_frame() === 1), canvas: run(k.step) };
  });
  const sample = await time();
  const bytes = fs.readFileSync(spherePath);
  await page.evaluate(async (data) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([new Uint8Array(data)], 'sphere.3ds'));
    document.getElementById('drop-area').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, Array.from(bytes));
  await page.waitForFunction(() => document.getElementById('message').textContent.includes('shown with'), { timeout: 60000 });
  const sphere = await time();
  for (const [name, t] of [['sample', sample], ['sphere', sphere]]) {
    console.log(`${name} page: ${t.steps.toFixed(4)} ms a frame (steps), ${t.canvas.toFixed(4)} ms a frame (with the canvas)`);
  }
} finally {
  await close();
}
