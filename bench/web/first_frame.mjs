// What a visitor's browser fetches before the sample turns, and how long that takes:
//   node first_frame.mjs SITE_DIR [PAGE]
// Opens PAGE of SITE_DIR (index.html by default) five times in headless Chromium, its cache off,
// served uncompressed on 127.0.0.1, and counts the bytes Chromium's network events report
// (encodedDataLength: what came over the wire, headers included) for every response finished
// before the first <korvander-viewer> shows its first frame, the page's and its workers' (each
// worker is a target of its own, attached as it starts); prints each file, the total, the
// same files gzipped (what a compressing server would send), and the median time from the start
// of navigation to that frame.
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

import { openSite } from './site_in_chromium.mjs';

const given = process.argv.slice(2);
if (given.length < 1 || given.length > 2 || given[0] === '--help' || given[0] === '-h') {
  const help = given[0] === '--help' || given[0] === '-h';
  (help ? process.stdout : process.stderr).write('usage: node first_frame.mjs SITE_DIR [PAGE]\n' +
    'The bytes fetched and the time until the first frame of the site built in SITE_DIR.\n');
  process.exit(help ? 0 : 2);
}
const siteDir = path.resolve(given[0]);
const pageName = given[1] ?? 'index.html';
const runs = 5;
// Asked for by the page at its first frame: when the request goes out marks that moment.
const markName = 'first-frame-mark';

const { url, browser, close } = await openSite(siteDir);
try {
  const times = [];
  let files = null;
  for (let run = 0; run < runs; run += 1) {
    const page = await browser.newPage();
    const client = await page.createCDPSession();
    await client.send('Network.enable');
    await client.send('Network.setCacheDisabled', { cacheDisabled: true });
    const names = new Map();
    const sent = new Map();  // address -> when first asked for
    const finished = [];
    let markSent;
    const marked = new Promise((resolve) => { markSent = resolve; });
    // Each target's request ids are its own, but a worker's own script, asked for by the page,
    // finishes on the worker's side under the page's id.
    const follow = (session, target) => {
      session.on('Network.requestWillBeSent', (event) => {
        names.set(`${target} ${event.requestId}`, event.request.url);
        names.set(event.requestId, event.request.url);
        if (!sent.has(event.request.url)) sent.set(event.request.url, event.timestamp);
        if (event.request.url.endsWith(markName)) markSent(event.timestamp);
      });
      session.on('Network.loadingFinished', (event) => {
        const url = names.get(`${target} ${event.requestId}`) ?? names.get(event.requestId);
        if (url !== undefined) finished.push({ url, bytes: event.encodedDataLength, at: event.timestamp });
      });
    };
    follow(client, 'page');
    // A worker waits for its Network domain before it runs, so none of its fetches is missed.
    client.on('sessionattached', async (session) => {
      follow(session, session.id());
      await session.send('Network.enable').catch(() => {});
      await session.send('Network.setCacheDisabled', { cacheDisabled: true }).catch(() => {});
      await session.send('Runtime.runIfWaitingForDebugger').catch(() => {});
    });
    await client.send('Target.setAutoAttach', { autoAttach: true, waitForDebuggerOnStart: true, flatten: true });
    await page.goto(url + pageName, { waitUntil: 'domcontentloaded' });
    // Polled at every animation frame: the first frame is on the canvas once the module has
    // presented one; the mark's request says when.
    await page.waitForFunction((name) => {
      // The frames' report, or where the module runs on the main thread (an older commit's
      // site), the module itself.
      const viewer = document.querySelector('korvander-viewer');
      if (!viewer?.report?.presented && !(viewer?.module?._kxl_presents() > 0)) return false;
      if (window.firstFrameAt === undefined) {
        window.firstFrameAt = performance.now();
        fetch(`/${name}`).catch(() => {});
      }
      return true;
    }, { polling: 'raf', timeout: 60000 }, markName);
    times.push(await page.evaluate(() => window.firstFrameAt));
    // The responses counted are those finished before the page asked for the mark, in the
    // network's own clock; a data: address (a module decoding the WebAssembly it carries)
    // fetches nothing.
    const mark = await marked;
    const counts = (address, at) => at <= mark && address.startsWith('http') && !address.endsWith(markName);
    // A worker's own script may be told of by the page and by the worker: counted once.
    const before = [...new Map(finished.filter((f) => counts(f.url, f.at)).map((f) => [f.url, f])).values()];
    // A worker's own script finishes loading on the worker's side, out of the page's network
    // events where the worker was not attached: the page's resource timing has its size (the
    // same count, headers and body).
    const counted = new Set(finished.map((f) => f.url));
    const missed = [...sent].filter(([address, at]) => counts(address, at) && !counted.has(address));
    const sizes = await page.evaluate(() => Object.fromEntries(performance.getEntriesByType('resource')
      .map((entry) => [entry.name, entry.transferSize])));
    for (const [url] of missed) before.push({ url, bytes: sizes[url] ?? 0 });
    // A worker's own script may finish on the worker's side telling of its headers alone:
    // shorter than its body, it is counted as the page's resource timing has it.
    for (const file of before) {
      const local = path.join(siteDir, decodeURIComponent(new URL(file.url).pathname));
      const body = fs.existsSync(local) && fs.statSync(local).isFile() ? fs.statSync(local).size : 0;
      if (file.bytes < body) file.bytes = Math.max(file.bytes, sizes[file.url] ?? 0);
    }
    if (files === null) files = before;
    await page.close();
  }
  let wire = 0;
  let gzipped = 0;
  for (const file of files) {
    const local = path.join(siteDir, decodeURIComponent(new URL(file.url).pathname));
    const zipped = fs.existsSync(local) && fs.statSync(local).isFile()
      ? zlib.gzipSync(fs.readFileSync(local), { level: 9 }).length : 0;
    wire += file.bytes;
    gzipped += zipped;
    console.log(`${new URL(file.url).pathname.padEnd(28)} ${String(file.bytes).padStart(9)} bytes` +
      ` (${String(zipped).padStart(8)} gzipped)`);
  }
  times.sort((a, b) => a - b);
  console.log(`${pageName}: ${wire} bytes fetched (${gzipped} gzipped) before the first frame; ` +
    `first frame ${times[Math.floor(runs / 2)].toFixed(0)} ms after navigation (median of ${runs};` +
    ` ${times.map((t) => t.toFixed(0)).join(', ')})`);
} finally {
  await close();
}
