// The element <korvander-viewer> in headless Chromium against the native programs:
//   node element_test.mjs SITE_DIR NPM_DIR NATIVE_BIN_DIR WORK_DIR
// embed.html's two viewers turn, each on its own, and show their own models; the npm package,
// packed and installed offline into a scratch project, runs there, its first frames are the
// native viewer's and it takes the formats web/formats.txt lists, as the site's file chooser
// offers them; elements given model and picture attributes (their scripts and modules in two
// folders apart) show the native chain's test.kvx, .scx and first frames for those files.
// Screenshots go to WORK_DIR/screenshots.
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import {
  check, finish, folderArguments, formats, framesOf, installPackage, launchChromium, nativeFrames, sameFrames, serve,
  sourceDir,
} from './harness.mjs';

const usage = 'usage: node element_test.mjs SITE_DIR NPM_DIR NATIVE_BIN_DIR WORK_DIR\n' +
  'The element <korvander-viewer> of the site built in SITE_DIR and of the npm package in NPM_DIR,\n' +
  'in headless Chromium against the native programs in NATIVE_BIN_DIR; scratch files and\n' +
  'screenshots go to WORK_DIR (emptied first).\n';
const [siteDir, npmDir, binDir, workDir] = folderArguments(usage, 4);
const firstFrames = 40;
fs.rmSync(workDir, { recursive: true, force: true });
fs.mkdirSync(workDir, { recursive: true });

// The native chain on MODEL and PICTURE (the sample without them) and the viewer's first frames.
const native = (name, ...files) => nativeFrames(binDir, path.join(workDir, `native-${name}`), firstFrames, ...files);

const chromium = await launchChromium();
const { browser } = chromium;
const screenshots = path.join(workDir, 'screenshots');
fs.mkdirSync(screenshots);
// Each test serves a folder of its own.
const servers = [];
const open = async (root, file) => {
  const served = await serve(root);
  servers.push(served.server);
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  page.on('console', (line) => { if (line.type() === 'warn' || line.type() === 'warning') errors.push(line.text()); });
  await page.setViewport({ width: 1100, height: 620 });
  await page.goto(served.url + file);
  // Every element has taken its files and started its run, and shown a frame.
  await page.evaluate(() => Promise.all([...document.querySelectorAll('korvander-viewer')].map((v) => v.ready)));
  await page.waitForFunction(() => {
    const viewers = [...document.querySelectorAll('korvander-viewer')];
    return viewers.length > 0 && viewers.every((v) => v.report.presented);
  }, { timeout: 60000 });
  return { page, errors, requests: served.requests };
};

try {
  const sample = native('sample');

  // embed.html as built: two viewers side by side, each turning on its own, models apart.
  {
    const { page, errors } = await open(siteDir, 'embed.html');
    const shot = () => page.evaluate(async () => Object.fromEntries(await Promise.all([...document.querySelectorAll('korvander-viewer')]
      .map(async (v) => [v.id, Array.from(await v.framePixels(255))]))));
    const first = await shot();
    await new Promise((resolve) => setTimeout(resolve, 600));
    const later = await shot();
    await page.screenshot({ path: path.join(screenshots, 'embed.png') });
    const differing = (a, b) => a.reduce((n, v, i) => n + (v !== b[i] ? 1 : 0), 0);
    const ids = Object.keys(later);
    check(ids.length === 2, `embed.html holds two viewers ${JSON.stringify(ids)}`);
    for (const id of ids) {
      const moved = differing(first[id], later[id]);
      check(moved > 1000, `embed.html: ${id} turns (${moved} of ${later[id].length} bytes changed in 0.6 s)`);
    }
    const apart = differing(later[ids[0]], later[ids[1]]);
    check(apart > 10000, `embed.html: the two viewers show their own models (${apart} bytes differ)`);
    const layout = await page.evaluate(() => [...document.querySelectorAll('korvander-viewer')].map((v) => {
      const box = v.canvas.getBoundingClientRect();
      return { left: box.left, top: box.top, side: box.width };
    }));
    check(layout.length === 2 && layout[0].top === layout[1].top && layout[0].left + layout[0].side <= layout[1].left &&
      layout.every((box) => box.side % 256 === 0),
    `embed.html: side by side at whole scales ${JSON.stringify(layout)}`);
    const shown = await framesOf(page, firstFrames);
    check(Buffer.from(shown.knot.image).equals(sample.image) && sameFrames(shown.knot.frames, sample.frames),
      'embed.html: sample.3ds and my1.scx beside it give the native sample\'s test.kvx and first frames');
    // Both runs brought near their end unpaced, then paced past it: the one turning until
    // stopped (no mode) goes on, the one given the specified run (mode="run", no loop) stops
    // with 04.
    const ends = await page.evaluate(async () => {
      const viewers = [...document.querySelectorAll('korvander-viewer')];
      for (const viewer of viewers) {
        viewer.run();
        viewer.stop();
        for (let n = 0; n < 995; n += 1) await viewer.step();
        viewer.loop();
      }
      await new Promise((resolve) => setTimeout(resolve, 1000));
      return viewers.map((v) => ({ id: v.id, loop: v.getAttribute('mode') !== 'run' || v.hasAttribute('loop'),
        running: v.report.running ? 1 : 0, console: v.report.console }));
    });
    check(ends.some((end) => end.loop) && ends.some((end) => !end.loop) && ends.every((end) => (end.loop ? end.running === 1 && !end.console.includes('04:')
      : end.running === 0 && end.console.includes('04:'))),
    `embed.html: past frame 1000 the looping viewer runs again and the other has stopped ${JSON.stringify(ends)}`);
    check(errors.length === 0, `embed.html: no script errors or warnings ${JSON.stringify(errors)}`);
    await page.close();
  }

  // The npm package: packed, installed offline from the tarball into a scratch project, and
  // served from there; its element shows the native sample's first frames.
  {
    const scratch = path.join(workDir, 'scratch');
    const { packed, tarball, installed } = installPackage(npmDir, workDir, scratch);
    const listed = execFileSync('tar', ['tzf', tarball]).toString().split('\n').filter(Boolean).sort();
    const manifest = JSON.parse(fs.readFileSync(path.join(npmDir, 'package.json')));
    const version = fs.readFileSync(path.join(sourceDir, 'CMakeLists.txt'), 'utf8')
      .match(/project\(korvander_xl VERSION ([0-9.]+)/)[1];
    check(packed === `korvander-viewer-${version}.tgz` && manifest.license === 'MIT AND GPL-3.0-or-later',
      `npm pack gives ${packed}, licence ${manifest.license}`);
    const modules = ['korvander', 'korvander_models', 'korvander_picture'].flatMap((m) => [`${m}.js`, `${m}.wasm`, `${m}.wasm.js`]);
    check(['korvander-viewer.js', 'korvander-viewer.d.ts', 'presenter.js', 'worker.js', ...modules, 'LICENSE',
      'GPL-3.0.txt'].every((file) => listed.includes(`package/${file}`)), `the tarball holds ${JSON.stringify(listed)}`);
    check(installed['korvander-viewer'] !== undefined, `npm install ./${packed} in a scratch project: ${JSON.stringify(installed)}`);
    fs.writeFileSync(path.join(scratch, 'index.html'), '<!doctype html><meta charset="utf-8"><title>scratch</title>\n' +
      '<korvander-viewer id="installed" scale="1"></korvander-viewer>\n' +
      '<script src="node_modules/korvander-viewer/korvander-viewer.js"></script>\n');
    const { page, errors } = await open(scratch, 'index.html');
    const boxes = await page.evaluate(() => {
      const viewer = document.getElementById('installed');
      const of = (e) => { const r = e.getBoundingClientRect(); return [r.width, r.height]; };
      return { element: of(viewer), canvas: of(viewer.canvas) };
    });
    check(JSON.stringify(boxes) === JSON.stringify({ element: [256, 256], canvas: [256, 256] }),
      `the installed element at scale="1" is as large as its frame ${JSON.stringify(boxes)}`);
    const shown = await framesOf(page, firstFrames);
    check(sameFrames(shown.installed.frames, sample.frames),
      `the installed element's first ${shown.installed.frames.length} frames are the native viewer's, as indexes and as canvas pixels`);
    check(errors.length === 0, `the installed element: no script errors or warnings ${JSON.stringify(errors)}`);
    // The formats of web/formats.txt, as built: the site's file chooser offers their suffixes,
    // and the installed element takes a file of each model suffix to the model module, of each
    // picture suffix to the picture module or (a .scx) to the viewer, in upper case as well;
    // the files a model refers to, alone, and any other are no file it reads. None of these
    // files is what its name says, so whatever takes it refuses it.
    const kinds = formats();
    const accept = fs.readFileSync(path.join(siteDir, 'index.html'), 'utf8').match(/accept="([^"]*)"/)?.[1];
    const offered = kinds.accept.map((suffix) => `.${suffix}`).join(',');
    check(accept === offered, `the site's file chooser offers ${accept}, as web/formats.txt lists (${offered})`);
    const given = [...kinds.model.map((suffix) => [suffix, 'model']), ...kinds.picture.map((suffix) => [suffix, 'picture']),
      ...[...kinds.refers, 'txt'].map((suffix) => [suffix, 'none'])]
      .map(([suffix, kind], i) => ({ name: `given${i}.${i % 2 === 1 ? suffix.toUpperCase() : suffix}`, kind }));
    const taken = await page.evaluate(async (names) => {
      const viewer = document.getElementById('installed');
      let steps = [];
      viewer.addEventListener('progress', (event) => steps.push(event.detail.step));
      const answers = [];
      for (const name of names) {
        steps = [];
        const { text } = await viewer.take(new File(['not what its name says\n'], name));
        answers.push({ text, steps });
      }
      return answers;
    }, given.map((g) => g.name));
    const kindOf = ({ name }, { text, steps }) => {
      if (steps.includes(`converting ${name}: loading the importer`)) return 'model';
      // A .kvx, the viewer's own object image, goes to it with no conversion.
      if (steps.length === 0 && text.startsWith(`${name} cannot be shown: `)) return 'model';
      if (steps.includes(`converting ${name}: converting the picture`) || text.startsWith(`${name} is not a picture file`)) return 'picture';
      return text.startsWith(`${name}: not a file this page reads`) ? 'none' : `unknown (${text.trim()})`;
    };
    const wrong = given.map((g, i) => ({ name: g.name, kind: kindOf(g, taken[i]), listed: g.kind }))
      .filter((g) => g.kind !== g.listed).map((g) => `${g.name}: ${g.kind}`);
    check(wrong.length === 0, `the installed element takes ${given.length} files by web/formats.txt's kinds ` +
      `(${given.map((g) => g.name).join(', ')})${wrong.length > 0 ? `, not ${JSON.stringify(wrong)}` : ''}`);
    await page.close();
  }

  // Model and picture attributes, fetched relative to the document, the element's script in one
  // folder and its modules in another: each element shows the native chain's files and frames.
  {
    const models = '/usr/share/assimp/models';
    const cases = [
      { id: 'fels', model: `${models}/3DS/fels.3ds`, picture: '/usr/share/glmark2/textures/crate-base.png' },
      { id: 'wuson', model: `${models}/OBJ/WusonOBJ.obj`, picture: `${models}/3DS/CWALL02.jpg` },
    ];
    const root = path.join(workDir, 'attributes');
    fs.mkdirSync(path.join(root, 'files'), { recursive: true });
    fs.mkdirSync(path.join(root, 'element'));
    fs.cpSync(siteDir, path.join(root, 'engine'), { recursive: true });
    fs.renameSync(path.join(root, 'engine', 'korvander-viewer.js'), path.join(root, 'element', 'korvander-viewer.js'));
    const tags = cases.map((c) => {
      for (const file of [c.model, c.picture]) fs.copyFileSync(file, path.join(root, 'files', path.basename(file)));
      return `<korvander-viewer id="${c.id}" scale="1" modules="engine/" model="files/${path.basename(c.model)}" ` +
        `picture="files/${path.basename(c.picture)}"></korvander-viewer>`;
    });
    fs.writeFileSync(path.join(root, 'index.html'), '<!doctype html><meta charset="utf-8"><title>attributes</title>\n' +
      `${tags.join('\n')}\n<script src="element/korvander-viewer.js"></script>\n`);
    const { page, errors } = await open(root, 'index.html');
    await page.screenshot({ path: path.join(screenshots, 'attributes.png') });
    const shown = await framesOf(page, firstFrames);
    for (const c of cases) {
      const expected = native(c.id, c.model, c.picture);
      const got = shown[c.id];
      check(Buffer.from(got.image).equals(expected.image) && Buffer.from(got.picture).equals(expected.picture),
        `${c.id}: ${path.basename(c.model)} and ${path.basename(c.picture)} give the native chain's test.kvx and .scx`);
      check(sameFrames(got.frames, expected.frames), `${c.id}: the first ${got.frames.length} frames are the native viewer's`);
    }
    check(errors.length === 0, `attributes: no script errors or warnings ${JSON.stringify(errors)}`);
    // A file that is not there: an error event, the reason in the box, and no frame (never the
    // built-in sample in place of the site's model).
    const missing = await page.evaluate(async () => {
      const viewer = document.createElement('korvander-viewer');
      viewer.setAttribute('modules', 'engine/');
      viewer.setAttribute('model', 'files/nowhere.3ds');
      let loads = 0;
      viewer.addEventListener('load', () => { loads += 1; });
      const failed = new Promise((resolve) => viewer.addEventListener('error', (e) => resolve(e.detail)));
      document.body.append(viewer);
      const detail = await failed;
      const ready = await viewer.ready.then(() => 'kept', () => 'refused');
      return { ...detail, loads, ready, presents: (await viewer.inspect()).presents,
        shown: viewer.shadowRoot.querySelector('[part=message]').textContent };
    });
    check(missing.kind === 'fetch' && missing.reason.includes('nowhere.3ds') && missing.shown === missing.reason &&
      missing.loads === 0 && missing.ready === 'refused' && missing.presents === 0,
    `a model that is not there: error ${JSON.stringify(missing)}, no load, nothing presented`);
    // Modules that are not where they are said to be: said, and the element's ready refused.
    const lost = await page.evaluate(async () => {
      const viewer = document.createElement('korvander-viewer');
      viewer.setAttribute('modules', 'nowhere/');
      const said = new Promise((resolve) => viewer.addEventListener('message', (e) => resolve(e.detail)));
      document.body.append(viewer);
      const detail = await said;
      const ready = await viewer.ready.then(() => 'kept', () => 'refused');
      return { ...detail, ready };
    });
    check(lost.refused && lost.text.includes('nowhere/korvander.js could not be loaded') && lost.ready === 'refused',
      `modules that are not there: ${JSON.stringify(lost.text)}, ready ${lost.ready}`);
    await page.close();
  }
  // The viewer's own object image, made by the native chain from an open mesh (its faces drawn
  // from behind as well), taken as it is with its .scx: by the model attribute (a load event)
  // and by take(), both showing the native viewer's first frames, with no worker and no
  // conversion module fetched. Damaged ones given to take() are refused with the reason and the
  // last good one goes on turning; one of the largest size the viewer takes is shown, one byte
  // more is refused before it is copied in.
  {
    const expected = native('kvx', '/usr/share/assimp/models/OBJ/WusonOBJ.obj', '/usr/share/assimp/models/3DS/CWALL02.jpg');
    const root = path.join(workDir, 'kvx');
    fs.cpSync(siteDir, path.join(root, 'engine'), { recursive: true });
    fs.writeFileSync(path.join(root, 'wuson.kvx'), expected.image);
    fs.writeFileSync(path.join(root, 'wuson.scx'), expected.picture);
    fs.writeFileSync(path.join(root, 'index.html'), '<!doctype html><meta charset="utf-8"><title>kvx</title>\n' +
      '<script>window.loads = []; document.addEventListener(\'load\', (e) => { if (e.target.localName === ' +
      '\'korvander-viewer\') loads.push({ id: e.target.id, ...e.detail }); }, true);</script>\n' +
      '<korvander-viewer id="attribute" scale="1" modules="engine/" model="wuson.kvx" picture="wuson.scx"></korvander-viewer>\n' +
      '<korvander-viewer id="taken" scale="1" modules="engine/"></korvander-viewer>\n' +
      '<script src="engine/korvander-viewer.js"></script>\n');
    const { page, errors, requests } = await open(root, 'index.html');
    const faces = expected.image.readUInt16LE(0);
    const vertices = expected.image.readUInt16LE(2);
    const given = await page.evaluate(async () => {
      const files = await Promise.all(['wuson.kvx', 'wuson.scx'].map(async (name) => new File([await (await fetch(name)).arrayBuffer()], name)));
      return document.getElementById('taken').take(files);
    });
    check(!given.refused && given.text === `wuson.kvx: the object image is shown with ${faces.toLocaleString('en')} faces and ` +
      `${vertices.toLocaleString('en')} vertices\nwuson.scx: the picture is shown\n`,
      `take() of wuson.kvx and wuson.scx: ${JSON.stringify(given)}`);
    const shown = await framesOf(page, firstFrames);
    for (const id of ['attribute', 'taken']) {
      const got = shown[id];
      check(Buffer.from(got.image).equals(expected.image) && Buffer.from(got.picture).equals(expected.picture) &&
        sameFrames(got.frames, expected.frames),
      `${id}: the native chain's test.kvx of WusonOBJ.obj, as it is, shows the native viewer's first ${got.frames.length} frames`);
    }
    const loads = (await page.evaluate(() => window.loads)).filter((load) => load.id === 'attribute');
    check(JSON.stringify(loads) === JSON.stringify([{ id: 'attribute', model: 'wuson.kvx', picture: 'wuson.scx' }]),
      `model="wuson.kvx" picture="wuson.scx": one load event ${JSON.stringify(loads)}`);
    const converters = requests.filter((r) => /worker\.js|korvander_models|korvander_picture/.test(r));
    check(converters.length === 0, `no worker nor conversion module fetched for them ${JSON.stringify(converters)}`);
    check(errors.length === 0, `kvx: no script errors or warnings ${JSON.stringify(errors)}`);

    const sha = (bytes) => createHash('sha256').update(bytes).digest('hex');
    const edited = (edit) => {
      const bytes = Buffer.from(expected.image);
      edit(bytes);
      return bytes;
    };
    // The largest file the viewer reserves memory for (viewer/start/flat_memory.h): its
    // size / 1024 + 1 kilobytes and 1025 more within 16 bits of kilobytes.
    const largest = (0xFFFF - 1025) * 1024 - 1;
    const cases = [
      { name: 'cut.kvx', bytes: expected.image.subarray(0, expected.image.length - 1),
        words: `it is cut short or damaged: its counts of ${faces.toLocaleString('en')} faces and ` +
          `${vertices.toLocaleString('en')} vertices need ${expected.image.length.toLocaleString('en')} bytes, ` +
          `and it has ${(expected.image.length - 1).toLocaleString('en')}` },
      { name: 'counts.kvx', bytes: edited((b) => b.writeUInt16LE(65535, 0)), words: 'it is cut short or damaged: its counts of 65,535 faces' },
      { name: 'face.kvx', bytes: edited((b) => b.writeUInt32LE(vertices, 4 + 16 * 7 + 4)),
        words: `it is damaged: its face 7 names vertex ${vertices.toLocaleString('en')} of its ${vertices.toLocaleString('en')}` },
      { name: 'short.kvx', bytes: expected.image.subarray(0, 3), words: 'it has 3 bytes, too few' },
      { name: 'large.kvx', size: largest + 1,
        words: `it has ${(largest + 1).toLocaleString('en')} bytes, more than the ${largest.toLocaleString('en')} the viewer takes` },
      { name: 'largest.kvx', size: largest },
    ];
    for (const c of cases) {
      const answer = await page.evaluate(async (name, bytes, size, image) => {
        const viewer = document.getElementById('taken');
        const hex = async (data) => Array.from(new Uint8Array(await crypto.subtle.digest('SHA-256', data)))
          .map((b) => b.toString(16).padStart(2, '0')).join('');
        // The object image with zeros after it, SIZE bytes in all, for the largest files.
        const file = bytes !== null ? new Uint8Array(bytes) : new Uint8Array(size);
        if (bytes === null) file.set(image);
        const { text, refused } = await viewer.take(new File([file], name));
        const before = (await viewer.inspect()).presents;
        await new Promise((resolve) => setTimeout(resolve, 400));
        const turned = (await viewer.inspect()).presents - before;
        // The frames of what it shows now, from the first: the paced steps stopped before the
        // run starts again, so that none comes between.
        viewer.stop();
        await viewer.inspect();
        viewer.run();
        viewer.stop();
        const frames = [];
        for (let n = 0; n < 3; n += 1) {
          await viewer.step();
          frames.push(await hex(await viewer.moduleBytes('indexes', 255)));
        }
        viewer.loop();
        const kept = refused ? await hex(await viewer.moduleBytes('objectImage')) : null;
        return { text, refused, turned, frames, kept };
      }, c.name, c.bytes === undefined ? null : Array.from(c.bytes), c.size ?? 0, Array.from(expected.image));
      const sameStart = answer.frames.every((frame, i) => frame === expected.frames[i].indexes);
      if (c.words === undefined) {
        check(!answer.refused && answer.turned > 5 && sameStart,
          `${c.name} (${c.size.toLocaleString('en')} bytes, the largest the viewer takes) is shown: ${JSON.stringify(answer.text)}, ` +
          `${answer.turned} frames in 0.4 s, the first three the native viewer's`);
      } else {
        check(answer.refused && answer.text.startsWith(`${c.name} cannot be shown: ${c.words}`) && answer.turned > 5 &&
          sameStart && answer.kept === sha(expected.image),
        `${c.name} refused (${JSON.stringify(answer.text.trim())}); wuson.kvx goes on turning (${answer.turned} frames in 0.4 s)`);
      }
    }
    await page.close();
  }
} finally {
  await chromium.close();
  for (const server of servers) server.close();
}
finish('The element in Chromium:');
