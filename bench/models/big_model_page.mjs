// A big model chosen in the page: node big_model_page.mjs SITE_DIR RUNS FILE...
// Each FILE chosen RUNS times with the page's file button, on a freshly loaded page each time
// (headless Chromium, the site served on 127.0.0.1), timed as measure.mjs times the Debian
// models: from the input's change event to the page's message (the worker's answer) and to the
// new run's first present, as the frames report it to the element (wherever they run). Prints
// the message and the times of each run.
import path from 'node:path';

import { openSite } from '../web/site_in_chromium.mjs';
import { chooseOnFreshPage } from './page_choice.mjs';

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
      const { seen } = await chooseOnFreshPage(site, [file], { answerMs: 300000, frameMs: 60000 });
      said = seen.message.trim().replaceAll('\n', ' / ');
      runs.push(seen);
    }
    const shown = (ms) => (ms === null ? '-' : ms.toFixed(0));
    console.log(`${path.basename(file)}: ${said}`);
    console.log(`  to the message: ${runs.map((r) => shown(r.toMessage)).join(', ')} ms; ` +
      `to the first frame: ${runs.map((r) => shown(r.toFrame)).join(', ')} ms`);
  }
} finally {
  await site.close();
}
