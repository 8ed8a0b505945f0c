// What every page suite (tests/web/*_test.mjs) and page benchmark (bench/web, bench/models)
// shares: the command line, the check counter and its closing line in CTest's form (which
// tools/scripts/test_summary.py reads), the native chain and its viewer's first frames, a native
// frame as the canvas shows it, an element's first frames read in the page, and the built site
// served on 127.0.0.1 beside Debian's headless Chromium.
import { createHash } from 'node:crypto';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

export const sourceDir = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');

// The suite's COUNT folders from its command line, resolved: `--help` prints USAGE and exits 0;
// any other number of arguments prints it to standard error and exits 2.
export const folderArguments = (usage, count) => {
  const given = process.argv.slice(2);
  const asksHelp = ['--help', '-h'].includes(given[0]);
  const help = asksHelp && given.length === 1;
  if (asksHelp || given.length !== count) {
    (help ? process.stdout : process.stderr).write(usage);
    process.exit(help ? 0 : 2);
  }
  return given.map((p) => path.resolve(p));
};

let checks = 0;
let failures = 0;

// One line a check, "ok  " or "FAIL" before what it holds.
export const check = (ok, what) => {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
  checks += 1;
  if (!ok) failures += 1;
};

// A check that cannot run here, with the reason; the closing line of ./test.sh counts it skipped.
export const skip = (what) => console.log(`skip ${what}`);

// The suite's TITLE and its closing line in CTest's form, so test.sh counts these checks with
// the suites; the exit code says whether any failed.
export const finish = (title) => {
  console.log(title);
  const percent = checks === 0 ? 100 : Math.floor((100 * (checks - failures)) / checks);
  console.log(`${percent}% tests passed, ${failures} tests failed out of ${checks}`);
  process.exit(failures === 0 ? 0 : 1);
};

// The native chain, as the user runs it, on MODEL and PICTURE (the sample without them) in a
// fresh WORK: its test.kvx and my1.scx.
export const prepareChain = (binDir, work, ...files) => {
  fs.rmSync(work, { recursive: true, force: true });
  execFileSync(path.join(sourceDir, 'tools/scripts/prepare_chain.sh'), [binDir, work, ...files],
    { stdio: ['ignore', 'ignore', 'inherit'] });
  return { image: fs.readFileSync(path.join(work, 'test.kvx')), picture: fs.readFileSync(path.join(work, 'my1.scx')) };
};

// The formats the page and the element take, from their one list (web/formats.txt): each kind's
// suffixes, those of the files a model refers to, and the file chooser's whole list, in order.
export const formats = () => {
  const rows = fs.readFileSync(path.join(sourceDir, 'web/formats.txt'), 'utf8').split('\n')
    .filter((line) => line !== '' && !line.startsWith('#')).map((line) => line.trim().split(/\s+/));
  const listed = (row, column) => (row[column] ?? '').split(',').filter(Boolean);
  const of = (kind) => rows.filter((row) => row[0] === kind).flatMap((row) => listed(row, 2));
  return {
    model: of('model'), picture: of('picture'), refers: rows.flatMap((row) => listed(row, 3)),
    accept: rows.flatMap((row) => [...listed(row, 2), ...listed(row, 3)]),
  };
};

// The 768-byte 6-bit palette of a .scx picture.
export const paletteOf = (picture) => picture.subarray(10, 10 + 768);

// The native chain in WORK on MODEL and PICTURE (the sample without them), and the native
// viewer's first COUNT frames there, each as hashes of its palette indexes and of the RGBA the
// canvas must show: { image, picture, frames }.
const sha = (bytes) => createHash('sha256').update(bytes).digest('hex');
export const nativeFrames = (binDir, work, count, ...files) => {
  const { image, picture } = prepareChain(binDir, work, ...files);
  const dumps = path.join(work, 'frames');
  fs.mkdirSync(dumps);
  execFileSync(path.join(binDir, 'viewer'), {
    cwd: work, env: { ...process.env, VIEWER_DISPLAY: 'headless', VIEWER_DUMP: dumps }, stdio: 'ignore',
  });
  const palette = paletteOf(picture);
  const frames = [];
  for (let n = 1; n <= count; n += 1) {
    const indexes = fs.readFileSync(path.join(dumps, `frame_${String(n).padStart(4, '0')}.raw`));
    frames.push({ indexes: sha(indexes), pixels: sha(rgbaOf(indexes, palette)) });
  }
  return { image, picture, frames };
};

// In PAGE: every element's first run started again, then stepped without pacing for COUNT
// frames; by element id, each frame as hashes of the module's indexes and of the canvas read
// back (the first ROWS rows, the ones the viewer presents), and the module's object image and
// picture.
export const presentedRows = 255;
export const framesOf = (page, count, rows = presentedRows) => page.evaluate(async (rows, frames) => {
  const hex = async (bytes) => Array.from(new Uint8Array(await crypto.subtle.digest('SHA-256', bytes)))
    .map((b) => b.toString(16).padStart(2, '0')).join('');
  const all = {};
  for (const viewer of document.querySelectorAll('korvander-viewer')) {
    await viewer.ready;
    // The run started again, its paced steps stopped before the first is due.
    viewer.run();
    viewer.stop();
    const shown = [];
    while (shown.length < frames && await viewer.step()) {
      shown.push({ indexes: await hex(await viewer.moduleBytes('indexes', rows)),
        pixels: await hex(await viewer.framePixels(rows)) });
    }
    all[viewer.id] = { frames: shown, image: Array.from(await viewer.moduleBytes('objectImage')),
      picture: Array.from(await viewer.moduleBytes('picture')) };
  }
  return all;
}, rows, count);
export const sameFrames = (a, b) => a.length === b.length &&
  a.every((frame, i) => frame.indexes === b[i].indexes && frame.pixels === b[i].pixels);

// The npm package in NPM_DIR packed into WORK and installed offline from the tarball into a
// fresh scratch project SCRATCH: the tarball's name and path, and the scratch project's
// dependencies as npm wrote them.
export const installPackage = (npmDir, work, scratch) => {
  const packed = execFileSync('npm', ['pack', '--pack-destination', work], { cwd: npmDir, stdio: ['ignore', 'pipe', 'ignore'] })
    .toString().trim().split('\n').pop();
  const tarball = path.join(work, packed);
  fs.rmSync(scratch, { recursive: true, force: true });
  fs.mkdirSync(scratch, { recursive: true });
  fs.writeFileSync(path.join(scratch, 'package.json'), JSON.stringify({ name: 'scratch', private: true }));
  execFileSync('npm', ['install', '--offline', '--no-audit', '--no-fund', tarball], { cwd: scratch, stdio: 'ignore' });
  const installed = JSON.parse(fs.readFileSync(path.join(scratch, 'package.json'))).dependencies ?? {};
  return { packed, tarball, installed };
};

// A frame of palette INDEXES as the canvas must show it: each through the 6-bit PALETTE, a value
// v shown as (v & 63) * 255 / 63, opaque.
const expand = (v) => Math.floor(((v & 63) * 255) / 63);
export const rgbaOf = (indexes, palette) => {
  const out = Buffer.alloc(indexes.length * 4);
  for (let i = 0; i < indexes.length; i += 1) {
    const c = indexes[i] * 3;
    out[i * 4] = expand(palette[c]);
    out[i * 4 + 1] = expand(palette[c + 1]);
    out[i * 4 + 2] = expand(palette[c + 2]);
    out[i * 4 + 3] = 255;
  }
  return out;
};

// The files under ROOT on 127.0.0.1 only, a folder's index.html for the folder; anything that is
// not a file under ROOT is a 404. HEADERS go on every answer (a site's policy, say); `requests`
// lists the path of every request answered, in order, so a suite can say what a page fetched.
const types = {
  '.html': 'text/html', '.js': 'text/javascript', '.mjs': 'text/javascript', '.css': 'text/css',
  '.svg': 'image/svg+xml', '.wasm': 'application/wasm',
};
export const serve = async (root, headers = {}) => {
  const top = path.resolve(root);
  const requests = [];
  const server = http.createServer((request, response) => {
    const address = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    requests.push(address);
    const name = path.join(top, path.normalize(address));
    const file = name.endsWith('/') ? path.join(name, 'index.html') : name;
    if (!file.startsWith(top) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404, headers).end();
      return;
    }
    // With its length, as a static server sends a file.
    const body = fs.readFileSync(file);
    response.writeHead(200, {
      ...headers, 'Content-Type': types[path.extname(file)] ?? 'application/octet-stream', 'Content-Length': body.length,
    });
    response.end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { server, url: `http://127.0.0.1:${server.address().port}/`, requests };
};

// Debian's Chromium, headless, with a scratch profile that close() removes.
export const launchChromium = async () => {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'kxl-chromium-'));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    `--user-data-dir=${profile}`];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true, args });
  const close = async () => {
    await browser.close();
    fs.rmSync(profile, { recursive: true, force: true });
  };
  return { browser, close };
};

// The built site in SITE_DIR served and Chromium beside it: { url, browser, close }.
export const openSite = async (siteDir) => {
  const { server, url } = await serve(siteDir);
  const chromium = await launchChromium();
  return {
    url,
    browser: chromium.browser,
    close: async () => {
      await chromium.close();
      server.close();
    },
  };
};
