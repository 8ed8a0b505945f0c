// A big model chosen in the page: node big_model_page.mjs SITE_DIR RUNS FILE...
// Each FILE chosen RUNS times with the page's file button, on a freshly loaded page each time
// (headless Chromium, the site served on 127.0.0.1), timed as measure.mjs times the Debian
// models: from the input's change event to the page's message (the worker's answer) and to the
// first frame stepped after it. Prints the message and the times of each run.
import path from 'node:path';

import { openSite } from '../web/site_in_chromium.mjs';

const [siteArgument, runsArgument, ...files] = process.argv.slice(2);
if (!siteArgument || !(Number(runsArgument) > 0) || files.length === 0) {
  process.stderr.write('usage: node big_model_page.mjs SITE_DIR RUNS FILE...\n');
  process.exit(2);
}
const site = await openSite(path.resolve(siteArgument));
try {
  for (const file of files.map((f) => path.resolve(f))) {
    const runs = [];
    let said = '';
    for (let run = 0; run < Number(runsArgument); run += 1) {
      const page = await site.browser.newPage();
      await page.goto(site.url);
      await page.waitForSelector('body[data-ready="yes"]', { timeout: 60000 });
      await page.evaluate(() => {
        const times = {};
        window.kxlTimes = times;
        window.addEventListener('change', () => { times.chosen = performance.now(); }, { capture: true });
        const message = document.getElementById('message');
        new MutationObserver(() => {
          // The worker's steps ("Converting NAME ... (step)") come first; the answer after them.
          if (times.said === undefined && times.chosen !== undefined &&
            !message.textContent.startsWith('Converting ')) times.said = performance.now();
        }).observe(message, { childList: true, characterData: true, subtree: true });
        // The first frame step after the message is the new model's first frame; it is seen only
        // where the module runs on the page's thread (null where the frames run in the
        // element's worker, and the frame is reported as '-').
        const m = window.korvander.module;
        if (m === null) return;
        const step = m._kxl_frame;
        m._kxl_frame = () => {
          const running = step();
          if (times.said !== undefined && times.frame === undefined) times.frame = performance.now();
          return running;
        };
      });
      const input = await page.$('#choose-file');
      await input.uploadFile(file);
      await page.waitForFunction(() => window.kxlTimes.said !== undefined, { timeout: 300000 });
      const refused = await page.evaluate(() => document.getElementById('message').classList.contains('refused'));
      if (!refused) await page.waitForFunction(() => window.kxlTimes.frame !== undefined, { timeout: 60000 }).catch(() => {});
      const seen = await page.evaluate(() => ({ message: document.getElementById('message').textContent,
        toMessage: window.kxlTimes.said - window.kxlTimes.chosen,
        toFrame: window.kxlTimes.frame === undefined ? null : window.kxlTimes.frame - window.kxlTimes.chosen }));
      said = seen.message.trim().replaceAll('\n', ' / ');
      runs.push(seen);
      await page.close();
    }
    const shown = (ms) => (ms === null ? '-' : ms.toFixed(0));
    console.log(`${path.basename(file)}: ${said}`);
    console.log(`  to the message: ${runs.map((r) => shown(r.toMessage)).join(', ')} ms; ` +
      `to the first frame: ${runs.map((r) => shown(r.toFrame)).join(', ')} ms`);
  }
} finally {
  await site.close();
}
