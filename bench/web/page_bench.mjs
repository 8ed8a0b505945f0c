// The frame loop in the page: node page_bench.mjs SITE_DIR SPHERE.3ds
// Times 1000 unpaced frame steps of the built-in sample and of the dropped sphere in headless
// Chromium, the module's steps alone (the viewer's frame and the frames kept for the GIF the page
// offers) and with each frame expanded to RGBA and put on the canvas, and prints ms a frame.
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';

const require = createRequire(new URL('../../tests/web/package.json', import.meta.url));
const puppeteer = require('puppeteer-core');
const [siteDir, spherePath] = process.argv.slice(2).map((p) => path.resolve(p));
const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm' };
const server = http.createServer((request, response) => {
  const name = new URL(request.url, 'http://x').pathname;
  const file = path.join(siteDir, name === '/' ? 'index.html' : path.normalize(name));
  if (!file.startsWith(siteDir) || !fs.existsSync(file)) return response.writeHead(404).end();
  response.writeHead(200, { 'Content-Type': types[path.extname(file)] ?? 'application/octet-stream' });
  return response.end(fs.readFileSync(file));
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'kxl-chromium-'));
const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
  `--user-data-dir=${profile}`];
if (process.getuid() === 0) args.push('--no-sandbox');
const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true, args });
try {
  const page = await browser.newPage();
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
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
  await page.waitForFunction(() => document.getElementById('message').textContent.includes('test.kvx'), { timeout: 60000 });
  const sphere = await time();
  for (const [name, t] of [['sample', sample], ['sphere', sphere]]) {
    console.log(`${name} page: ${t.steps.toFixed(4)} ms a frame (steps), ${t.canvas.toFixed(4)} ms a frame (with the canvas)`);
  }
} finally {
  await browser.close();
  server.close();
  fs.rmSync(profile, { recursive: true, force: true });
}
