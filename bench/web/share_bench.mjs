// The page's GIF and video encoders on the sample's 1000 frames, against the native recorder:
//   node share_bench.mjs SITE_DIR NATIVE_BIN_DIR WORK_DIR
// The GIF at 1x and 8x (the GIF module in the page's worker), then the WebM (VP9) and the MP4
// (H.264; the browser's WebCodecs encoder in the page's worker), three encodes each through the
// page's own buttons in headless Chromium: the time from the click to the file, as the page says
// it, the videos' bytes and mean error per colour component against the native frames
// (video_probe, worst frame and all frames), and the main thread's task time over the encode
// (Chromium's TaskDuration); then the native recorder (VIEWER_RECORD) on the same run. Best of
// three: the machine is shared.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { openSite } from './site_in_chromium.mjs';

const usage = 'usage: node share_bench.mjs SITE_DIR NATIVE_BIN_DIR WORK_DIR\n' +
  "The page's GIF, WebM and MP4 encoders on the sample's 1000 frames in headless Chromium, against\nthe native recorder: time, bytes, mean error per colour component, main-thread time.\n";
if (process.argv.length === 3 && ['--help', '-h'].includes(process.argv[2])) {
  process.stdout.write(usage);
  process.exit(0);
}
if (process.argv.length !== 5) {
  process.stderr.write(usage);
  process.exit(2);
}
const [siteDir, binDir, workDir] = process.argv.slice(2).map((p) => path.resolve(p));
const sourceDir = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
const sampleDir = path.join(workDir, 'sample');
fs.rmSync(workDir, { recursive: true, force: true });
execFileSync(path.join(sourceDir, 'tools/scripts/prepare_chain.sh'), [binDir, sampleDir], { stdio: 'ignore' });
const frames = path.join(sampleDir, 'frames');
fs.mkdirSync(frames);
const viewer = (env) => execFileSync(path.join(binDir, 'viewer'),
  { cwd: sampleDir, env: { ...process.env, VIEWER_DISPLAY: 'headless', ...env } });
viewer({ VIEWER_DUMP: frames });
const probe = (file) => Object.fromEntries(execFileSync(path.join(binDir, 'video_probe'),
  [file, frames, path.join(sampleDir, 'my1.scx')]).toString().trim().split('\n').map((l) => l.split(' ')));

const downloads = path.join(workDir, 'downloads');
fs.mkdirSync(downloads);
const { url, browser, close } = await openSite(siteDir);
try {
  const page = await browser.newPage();
  await page.setViewport({ width: 1000, height: 800 });
  await page.goto(url);
  await page.waitForSelector('body[data-ready="yes"]');
  await page.waitForSelector('#share[data-formats="known"]');
  await page.click('details.share summary');
  const session = await page.createCDPSession();
  await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  await session.send('Performance.enable');
  const runToTheEnd = () => page.evaluate(() => {
    const k = window.korvander;
    k.stop();
    k.module._kxl_start();
    while (k.step());
  });
  await runToTheEnd();
  const taskTime = async () => (await session.send('Performance.getMetrics')).metrics
    .find((m) => m.name === 'TaskDuration').value;
  // The GIF in the page's worker at 1x and 8x: its time as the page says it, and the main
  // thread's over it.
  for (const scale of [1, 8]) {
    const times = [];
    for (let run = 0; run < 3; run += 1) {
      await page.select('#gif-scale', String(scale));
      await page.evaluate(() => { document.getElementById('share-status').textContent = ''; });
      const before = await taskTime();
      await page.click('#download-gif');
      await page.waitForFunction(() => / encoded in /.test(document.getElementById('share-status').textContent),
        { timeout: 300000 });
      const mainThread = (await taskTime()) - before;
      const said = await page.$eval('#share-status', (e) => e.textContent);
      times.push({ seconds: Number(said.match(/encoded in ([0-9.]+) s/)[1]), mainThread, said });
    }
    times.sort((a, b) => a.seconds - b.seconds);
    console.log(`page gif ${scale}x: ${times[0].said} (runs ${times.map((t) => t.seconds.toFixed(2)).join(', ')}); ` +
      `main thread ${(times[0].mainThread * 1000).toFixed(0)} ms over the encode`);
  }
  for (const format of ['webm', 'mp4']) {
    if (await page.$eval(`#download-${format}`, (b) => b.disabled)) {
      console.log(`${format}: this Chromium cannot encode it`);
      continue;
    }
    const runs = [];
    for (let run = 0; run < 3; run += 1) {
      // A new run stopped: what the page encoded of the last one is forgotten.
      await runToTheEnd();
      const file = path.join(downloads, `korvander.${format}`);
      fs.rmSync(file, { force: true });
      const before = await taskTime();
      await page.click(`#download-${format}`);
      await page.waitForFunction(() => / encoded in /.test(document.getElementById('share-status').textContent),
        { timeout: 300000 });
      const mainThread = (await taskTime()) - before;
      const said = await page.$eval('#share-status', (e) => e.textContent);
      for (let wait = 0; wait < 100 && !fs.existsSync(file); wait += 1) await new Promise((r) => setTimeout(r, 100));
      await new Promise((r) => setTimeout(r, 300));
      const probed = probe(file);
      runs.push({ seconds: Number(said.match(/encoded in ([0-9.]+) s/)[1]), bytes: fs.statSync(file).size,
        mainThread, probed });
      await page.waitForFunction((f) => !document.getElementById(`download-${f}`).disabled, {}, format);
    }
    runs.sort((a, b) => a.seconds - b.seconds);
    const best = runs[0];
    console.log(`page ${format}: ${best.seconds.toFixed(2)} s (runs ${runs.map((r) => r.seconds.toFixed(2)).join(', ')}), ` +
      `${best.bytes} bytes, ${best.probed.codec} ${best.probed.width} x ${best.probed.height}, ${best.probed.frames} frames, ` +
      `mean error ${best.probed.worst_mean_error} worst frame / ${best.probed.mean_error} all; main thread ${(best.mainThread * 1000).toFixed(0)} ms over the encode`);
  }
} finally {
  await close();
}
for (const format of ['webm', 'mp4']) {
  const times = [];
  const file = path.join(workDir, `native.${format}`);
  for (let run = 0; run < 3; run += 1) {
    const started = process.hrtime.bigint();
    viewer({ VIEWER_RECORD: file });
    times.push(Number(process.hrtime.bigint() - started) / 1e9);
  }
  times.sort((a, b) => a - b);
  const probed = probe(file);
  console.log(`native ${format}: ${times[0].toFixed(2)} s (the whole headless run), ${fs.statSync(file).size} bytes, ` +
    `mean error ${probed.worst_mean_error} worst frame / ${probed.mean_error} all`);
}
