// The gallery's page in headless Chromium:
//   node gallery_test.mjs SITE_DIR NATIVE_BIN_DIR WORK_DIR
// NATIVE_BIN_DIR/gallery makes the page of a folder written here (an OBJ in a folder of its own,
// an STL, a PLY, one of Debian's assimp models, a damaged file and an empty one), with the
// element's files from SITE_DIR. Opened from file:// on a laptop's screen and a phone's, every
// thumbnail loads, the refused files are listed, nothing is wider than the screen and axe-core
// finds no violation; a tile clicked, rested on or pressed turns live over its picture with its
// own object image, one tile at a time; the page without the element's files stays pictures and says why;
// a model script or an element that fails is said in the tile. Served over http, the live tile's
// frames are the run whose frame the thumbnail is. Screenshots go to WORK_DIR (emptied first).
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import zlib from 'node:zlib';
import { check, finish, folderArguments, launchChromium, serve, sourceDir } from './harness.mjs';

const usage = 'usage: node gallery_test.mjs SITE_DIR NATIVE_BIN_DIR WORK_DIR\n' +
  'The page NATIVE_BIN_DIR/gallery makes of a folder of models, with the element of the site built\n' +
  'in SITE_DIR, in headless Chromium; scratch files and screenshots go to WORK_DIR (emptied first).\n';
const [siteDir, binDir, workDir] = folderArguments(usage, 3);
fs.rmSync(workDir, { recursive: true, force: true });
fs.mkdirSync(workDir, { recursive: true });

// The folder of models, written here: each good one closed, so no preparation changes it much.
const models = path.join(workDir, 'models');
const write = (name, text) => {
  fs.mkdirSync(path.dirname(path.join(models, name)), { recursive: true });
  fs.writeFileSync(path.join(models, name), text);
};
const torus = (rings, sides) => {
  const v = [];
  const f = [];
  for (let i = 0; i < rings; i += 1) {
    for (let j = 0; j < sides; j += 1) {
      const a = (2 * Math.PI * i) / rings;
      const b = (2 * Math.PI * j) / sides;
      v.push(`v ${((2 + Math.cos(b)) * Math.cos(a)).toFixed(5)} ${Math.sin(b).toFixed(5)} ${((2 + Math.cos(b)) * Math.sin(a)).toFixed(5)}`);
      const at = (di, dj) => ((i + di) % rings) * sides + ((j + dj) % sides) + 1;
      f.push(`f ${at(0, 0)} ${at(0, 1)} ${at(1, 1)} ${at(1, 0)}`);
    }
  }
  return `${v.join('\n')}\n${f.join('\n')}\n`;
};
write('rings/a torus with a long name that has to wrap somewhere.obj', torus(40, 16));
// A cube, as an STL's triangles and a PLY's quads.
const corners = [[-1, -1, -1], [1, -1, -1], [1, 1, -1], [-1, 1, -1], [-1, -1, 1], [1, -1, 1], [1, 1, 1], [-1, 1, 1]];
const quads = [[0, 3, 2, 1], [4, 5, 6, 7], [0, 1, 5, 4], [2, 3, 7, 6], [1, 2, 6, 5], [0, 4, 7, 3]];
write('box.stl', `solid box\n${quads.flatMap(([a, b, c, d]) => [[a, b, c], [a, c, d]]).map((t) => 'facet normal 0 0 0\nouter loop\n' +
  `${t.map((i) => `vertex ${corners[i].join(' ')}`).join('\n')}\nendloop\nendfacet\n`).join('')}endsolid box\n`);
const cone = 24;
write('cone.ply', `ply\nformat ascii 1.0\nelement vertex ${cone + 2}\nproperty float x\nproperty float y\nproperty float z\n` +
  `element face ${2 * cone}\nproperty list uchar int vertex_indices\nend_header\n0 2 0\n0 -1 0\n` +
  `${Array.from({ length: cone }, (_, i) => `${Math.cos((2 * Math.PI * i) / cone).toFixed(5)} -1 ${Math.sin((2 * Math.PI * i) / cone).toFixed(5)}`).join('\n')}\n` +
  `${Array.from({ length: cone }, (_, i) => `3 0 ${2 + ((i + 1) % cone)} ${2 + i}\n3 1 ${2 + i} ${2 + ((i + 1) % cone)}`).join('\n')}\n`);
fs.copyFileSync('/usr/share/assimp/models/3DS/fels.3ds', path.join(models, 'fels.3ds'));
write('damaged.stl', 'solid nothing\nfacet normal 0 0 1\nouter loop\nvertex 0 0\n');
write('empty.obj', '');
const good = ['rings/a torus with a long name that has to wrap somewhere.obj', 'box.stl', 'cone.ply', 'fels.3ds'];
const bad = ['damaged.stl', 'empty.obj'];

const out = path.join(workDir, 'out');
execFileSync(path.join(binDir, 'gallery'), ['--viewer-files', siteDir, models, out], { stdio: ['ignore', 'ignore', 'inherit'] });
// What the page is checked against: each tile's thumbnail and object image, from OUT itself.
const tileKeys = [...fs.readFileSync(path.join(out, 'index.html'), 'utf8').matchAll(/data-key="([^"]*)" data-name="([^"]*)"/g)]
  .map(([, key, name]) => ({ key, name: name.replace(/&amp;/g, '&') }));
const imageOf = (key) => zlib.gunzipSync(Buffer.from(fs.readFileSync(path.join(out, 'models', `${key}.js`), 'utf8')
  .match(/arrived\('[^']*', '([^']*)'\)/)[1], 'base64'));
check(JSON.stringify(tileKeys.map((t) => t.name).sort()) === JSON.stringify([...good].sort()),
  `index.html has a tile for each good model ${JSON.stringify(tileKeys.map((t) => t.name))}`);

// Variants of the page beside it: without the element's files, and with a viewer folder that
// holds the element's script alone (its module cannot be loaded).
const html = fs.readFileSync(path.join(out, 'index.html'), 'utf8');
fs.writeFileSync(path.join(out, 'pictures.html'), html.replace(/data-viewer="[^"]*"/, 'data-viewer=""'));
fs.mkdirSync(path.join(out, 'partial'));
fs.copyFileSync(path.join(out, 'viewer', 'korvander-viewer.js'), path.join(out, 'partial', 'korvander-viewer.js'));
fs.writeFileSync(path.join(out, 'partial.html'), html.replace(/data-viewer="[^"]*"/, 'data-viewer="partial/"'));

const axePath = path.join(sourceDir, 'tests/web/node_modules/axe-core/axe.min.js');
const chromium = await launchChromium();
const { browser } = chromium;
const servers = [];

// PAGE at ADDRESS, its errors and warnings (a console error, a page error, a warning) kept,
// every thumbnail loaded, and the live viewers' `load` events (which do not bubble) heard.
const open = async (address, viewport) => {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  // A failed load is told by its address (the console's line names none); the browser's own
  // asking for /favicon.ico over http is not the page's.
  page.on('console', (line) => {
    if (['error', 'warn', 'warning'].includes(line.type()) && !line.text().startsWith('Failed to load resource')) errors.push(line.text());
  });
  page.on('requestfailed', (request) => errors.push(`${request.url()}: ${request.failure()?.errorText}`));
  page.on('response', (response) => {
    if (response.status() >= 400 && !response.url().endsWith('/favicon.ico')) errors.push(`${response.url()}: ${response.status()}`);
  });
  await page.setViewport(viewport);
  await page.evaluateOnNewDocument(() => {
    window.heardLoads = [];
    document.addEventListener('load', (event) => {
      if (event.target.localName === 'korvander-viewer') window.heardLoads.push(event.detail.model);
    }, true);
  });
  await page.goto(address, { waitUntil: 'load' });
  // The thumbnails are lazy: each scrolled to, as a reader would.
  await page.evaluate(async () => {
    for (const img of document.images) {
      img.scrollIntoView();
      await img.decode().catch(() => {});
    }
    window.scrollTo(0, 0);
  });
  return { page, errors };
};
const axe = async (page) => {
  await page.addScriptTag({ path: axePath });
  const { violations } = await page.evaluate(() => window.axe.run(document));
  return violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
};
// What a tile shows once it has turned live or said why it cannot: 'shown' or its words.
const clickTile = async (page, index) => {
  await page.click(`.tile:nth-child(${index + 1}) .turn`);
  return page.waitForFunction((index) => {
    const tile = document.querySelectorAll('.tile')[index];
    const refused = tile.querySelector('.said.refused');
    if (refused) return refused.textContent;
    return tile.classList.contains('shown') ? 'shown' : false;
  }, { timeout: 60000 }, index).then((answer) => answer.jsonValue());
};
const liveState = (page) => page.evaluate(() => ({
  viewers: [...document.querySelectorAll('korvander-viewer')].map((v) => v.closest('.tile').dataset.name),
  live: [...document.querySelectorAll('.tile.live')].map((t) => t.dataset.name),
}));
const differing = (a, b) => a.reduce((n, v, i) => n + (v !== b[i] ? 1 : 0), 0);

try {
  const indexUrl = pathToFileURL(path.join(out, 'index.html')).href;
  // Both screens: the pictures, the refused files, the layout, axe-core.
  for (const screen of [{ name: 'desktop', width: 1280, height: 800 }, { name: 'phone', width: 360, height: 740 }]) {
    const { page, errors } = await open(indexUrl, { width: screen.width, height: screen.height });
    const seen = await page.evaluate(() => {
      const tops = [...document.querySelectorAll('.tile')].map((t) => t.getBoundingClientRect().top);
      return {
        images: [...document.images].map((img) => `${img.getAttribute('src')} ${img.naturalWidth}x${img.naturalHeight}`),
        columns: tops.filter((top) => top === tops[0]).length,
        widest: Math.max(...[...document.querySelectorAll('body *')].map((e) => e.getBoundingClientRect().right)),
        scrollWidth: document.documentElement.scrollWidth,
        refused: [...document.querySelectorAll('.refused .name')].map((e) => e.textContent),
      };
    });
    check(seen.images.length === good.length && seen.images.every((s) => s.endsWith(' 256x256')),
      `${screen.name}: every thumbnail loaded at 256 x 256 ${JSON.stringify(seen.images)}`);
    check(JSON.stringify(seen.refused.sort()) === JSON.stringify(bad), `${screen.name}: the refused files are listed ${JSON.stringify(seen.refused)}`);
    const columns = screen.name === 'phone' ? [1, 2] : [Math.floor((screen.width - 32 + 16) / (256 + 16))];
    check(columns.includes(seen.columns) && seen.widest <= screen.width && seen.scrollWidth <= screen.width,
      `${screen.name}: ${seen.columns} columns, nothing past the screen's ${screen.width} px (rightmost ${seen.widest}, scroll width ${seen.scrollWidth})`);
    if (screen.name === 'desktop') {
      // A click turns the tile live; a second click elsewhere puts the first back.
      const words = await clickTile(page, 0);
      const first = await page.evaluate(async (rows) => {
        const viewer = document.querySelector('korvander-viewer');
        const a = Array.from(await viewer.framePixels(rows));
        await new Promise((resolve) => setTimeout(resolve, 500));
        return { a, b: Array.from(await viewer.framePixels(rows)), image: Array.from(await viewer.moduleBytes('objectImage')),
          loads: window.heardLoads, picture: getComputedStyle(viewer.closest('.tile').querySelector('.turn')).zIndex,
          viewer: getComputedStyle(viewer).zIndex };
      }, 255).catch((error) => ({ error: String(error) }));
      check(words === 'shown' && Buffer.from(first.image ?? []).equals(imageOf(tileKeys[0].key)) &&
        Number(first.viewer) > Number(first.picture),
      `a clicked tile turns live over its picture with its own object image: ${words}, stacked ${first.viewer} over ${first.picture}`);
      check(first.loads?.includes(`${path.basename(tileKeys[0].name)}.kvx`),
        `the element's load event names ${path.basename(tileKeys[0].name)}.kvx: ${JSON.stringify(first.loads)}`);
      const moved = first.a ? differing(first.a, first.b) : 0;
      check(moved > 1000, `the live tile turns (${moved} bytes of its frame changed in 0.5 s)`);
      await page.evaluate(() => document.querySelector('details.share summary')?.click());
      await page.waitForSelector('details.share #download-png', { timeout: 20000 }).catch(() => {});
      const fold = await page.evaluate(() => {
        const share = document.querySelector('.tile.live details.share');
        return share && { summary: share.querySelector('summary').textContent, buttons: [...share.querySelectorAll('button')].map((b) => b.id),
          hint: share.querySelector('.hint').textContent };
      });
      check(fold !== null && fold.buttons.includes('download-png') && fold.buttons.includes('download-gif') && fold.hint.includes('Stop'),
        `the live tile offers its downloads ${JSON.stringify(fold)}`);
      await page.screenshot({ path: path.join(workDir, 'desktop-live.png') });
      const words2 = await clickTile(page, 2);
      await new Promise((resolve) => setTimeout(resolve, 300));
      const state = await liveState(page);
      const workers = page.workers().length;
      check(words2 === 'shown' && JSON.stringify(state.viewers) === JSON.stringify([tileKeys[2].name]) &&
        JSON.stringify(state.live) === JSON.stringify([tileKeys[2].name]) && workers <= 1,
      `after a second tile, only it is live ${JSON.stringify(state)}, ${workers} worker`);
      // A mouse sweeping across tiles turns none live; one resting on a tile turns it; Enter on
      // a focused tile turns it and gives the frame the keys once it shows.
      const centre = (index) => page.$eval(`.tile:nth-child(${index + 1}) .turn`, (b) => {
        const r = b.getBoundingClientRect();
        return [r.left + r.width / 2, r.top + r.height / 2];
      });
      for (const index of [0, 1, 3]) {
        await page.mouse.move(...await centre(index), { steps: 2 });
        await new Promise((resolve) => setTimeout(resolve, 60));
      }
      await page.mouse.move(640, 780);
      await new Promise((resolve) => setTimeout(resolve, 800));
      const swept = await liveState(page);
      await page.mouse.move(...await centre(1));
      await page.waitForSelector('.tile:nth-child(2).shown', { timeout: 30000 }).catch(() => {});
      const rested = await liveState(page);
      await page.focus('.tile:nth-child(4) .turn');
      await page.keyboard.press('Enter');
      await page.waitForSelector('.tile:nth-child(4).shown', { timeout: 30000 }).catch(() => {});
      const keyed = { ...await liveState(page), focused: await page.evaluate(() => document.activeElement.localName) };
      check(JSON.stringify(swept.live) === JSON.stringify([tileKeys[2].name]) &&
        JSON.stringify(rested.live) === JSON.stringify([tileKeys[1].name]) &&
        JSON.stringify(keyed.live) === JSON.stringify([tileKeys[3].name]) && keyed.focused === 'korvander-viewer',
      `a sweep leaves ${JSON.stringify(swept.live)} live, a rest turns ${JSON.stringify(rested.live)}, Enter ` +
        `${JSON.stringify(keyed.live)} with the keys on its ${keyed.focused}`);
      // axe-core below sees the live tile's downloads unfolded.
      await page.evaluate(() => document.querySelector('details.share summary')?.click());
      await page.waitForSelector('details.share #download-png', { timeout: 20000 }).catch(() => {});
    }
    check(errors.length === 0, `${screen.name}: no console error, page error or warning ${JSON.stringify(errors)}`);
    const violations = await axe(page);
    check(violations.length === 0, `${screen.name}: axe-core finds no violation ${JSON.stringify(violations)}`);
    await page.screenshot({ path: path.join(workDir, `${screen.name}.png`), fullPage: true });
    await page.close();
  }

  // What a page that cannot turn a tile says, and that its picture stays.
  const cases = [
    { name: 'without the element\'s files', file: 'pictures.html', key: null, said: 'pictures only' },
    { name: 'a model script that is not there', file: 'index.html', key: 'nowhere', said: 'models/nowhere.js could not be loaded' },
    { name: 'an element without its module', file: 'partial.html', key: null, said: 'partial/korvander.js could not be loaded' },
  ];
  for (const c of cases) {
    const { page } = await open(pathToFileURL(path.join(out, c.file)).href, { width: 1280, height: 800 });
    if (c.key !== null) await page.evaluate((key) => { document.querySelector('.tile').dataset.key = key; }, c.key);
    await page.click('.tile .turn').catch(() => {});
    await new Promise((resolve) => setTimeout(resolve, 200));
    await page.waitForFunction(() => !document.querySelector('.tile.live'), { timeout: 20000 }).catch(() => {});
    const seen = await page.evaluate(() => ({
      header: [...document.querySelectorAll('header .note')].map((p) => p.textContent),
      tile: document.querySelector('.tile .said')?.textContent ?? null,
      viewers: document.querySelectorAll('korvander-viewer').length,
      picture: document.querySelector('.tile img').naturalWidth,
    }));
    const words = c.file === 'pictures.html' ? seen.header.length === 1 && seen.header[0] : seen.tile;
    check(typeof words === 'string' && words.includes(c.said) && seen.viewers === 0 && seen.picture === 256,
      `${c.name}: said ${JSON.stringify(words)}, ${seen.viewers} viewers, the picture stays`);
    await page.close();
  }

  // Over http: the live tile's run holds the thumbnail's frame, and only the files it needs
  // are fetched.
  {
    const served = await serve(out);
    servers.push(served.server);
    const { page, errors } = await open(`${served.url}index.html`, { width: 1280, height: 800 });
    const words = await clickTile(page, 1);
    const found = await page.evaluate(async (key) => {
      const img = document.querySelector(`.tile[data-key="${key}"] img`);
      const canvas = new OffscreenCanvas(256, 256);
      const context = canvas.getContext('2d');
      context.drawImage(img, 0, 0);
      const thumbnail = context.getImageData(0, 0, 256, 255).data;
      const viewer = document.querySelector('korvander-viewer');
      viewer.run();
      viewer.stop();
      let closest = { frame: 0, differing: Infinity };
      for (let frame = 1; await viewer.step() && frame <= 1000; frame += 1) {
        const shown = await viewer.framePixels(255);
        let n = 0;
        for (let i = 0; i < shown.length; i += 1) if (shown[i] !== thumbnail[i]) n += 1;
        if (n < closest.differing) closest = { frame, differing: n };
        if (n === 0) break;
      }
      viewer.loop();
      return closest;
    }, tileKeys[1].key).catch((error) => ({ error: String(error) }));
    check(words === 'shown' && found.differing === 0,
      `http: ${tileKeys[1].name} turns live, and its run's frame ${found.frame} is its thumbnail ${JSON.stringify(found)}`);
    // The stop button on the frame keeps the run, and its GIF is encoded off the main thread
    // by the GIF module beside share.js.
    const gif = await page.evaluate(async () => {
      document.querySelector('details.share summary').click();
      const viewer = document.querySelector('korvander-viewer');
      viewer.shadowRoot.querySelector('.stop').click();
      const waited = async (ok) => { while (!ok()) await new Promise((resolve) => setTimeout(resolve, 50)); };
      await waited(() => document.querySelector('#download-gif')?.disabled === false);
      document.querySelector('#download-gif').click();
      const status = document.querySelector('#share-status');
      await waited(() => /bytes|could not|no run/.test(status.textContent));
      return status.textContent;
    }).catch((error) => String(error));
    check(gif.startsWith(`${path.basename(tileKeys[1].name)}.gif: `) && / [0-9,]+ bytes, encoded in .* off the main thread$/.test(gif),
      `http: Stop, then the GIF: ${JSON.stringify(gif)}`);
    const fetched = served.requests.filter((r) => !r.startsWith('/models/'));
    check(!fetched.some((r) => /korvander_(models|picture)/.test(r)) && fetched.includes('/viewer/korvander_gif.js'),
      `http: the page fetched ${JSON.stringify(fetched)}, no model or picture module`);
    check(errors.length === 0, `http: no console error, page error or warning ${JSON.stringify(errors)}`);
    await page.close();
  }
} finally {
  await chromium.close();
  for (const server of servers) server.close();
}
finish('The gallery\'s page in Chromium:');

