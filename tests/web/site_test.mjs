// The element on a site of its own, under a strict policy, in headless Chromium:
//   node site_test.mjs NPM_DIR NATIVE_BIN_DIR WORK_DIR
// The npm package, packed and installed offline into a scratch site whose pages are written
// here, served with `Content-Security-Policy: default-src 'self'; script-src 'self'
// 'wasm-unsafe-eval'; worker-src 'self'` on every answer. Each behaviour has a page of its own:
// the native viewer's first frames under the policy with no blob: worker, a policy that refuses
// WebAssembly said in the box, modules of another
// origin refused, a missing model said over the poster and no frame shown, lazy loading and its
// progress events, no frame stepped while
// hidden, the frame's box in a small element, a tap pausing explore mode, the controls, a short
// Esc press, the frame's accessible name, and axe on the element's markup. Every page counts
// its policy violations and console errors and warnings; the server lists what it was asked
// for. Screenshots go to WORK_DIR/screenshots.
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import {
  check, finish, folderArguments, framesOf, installPackage, launchChromium, nativeFrames, sameFrames, serve,
} from './harness.mjs';

const usage = 'usage: node site_test.mjs NPM_DIR NATIVE_BIN_DIR WORK_DIR\n' +
  'The element of the npm package in NPM_DIR, installed into a scratch site served under a strict\n' +
  'Content-Security-Policy, in headless Chromium against the native programs in NATIVE_BIN_DIR;\n' +
  'scratch files and screenshots go to WORK_DIR (emptied first).\n';
const [npmDir, binDir, workDir] = folderArguments(usage, 3);
const firstFrames = 40;
const loadMs = 30000;
const policy = { 'Content-Security-Policy': "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; worker-src 'self'" };
const axeSource = createRequire(import.meta.url)('axe-core').source;
fs.rmSync(workDir, { recursive: true, force: true });
fs.mkdirSync(workDir, { recursive: true });
const screenshots = path.join(workDir, 'screenshots');
fs.mkdirSync(screenshots);

// The site: the package installed, its own style sheet (the policy refuses inline styles too),
// a cube as an OBJ, and one page a behaviour.
const siteDir = path.join(workDir, 'site');
const { packed } = installPackage(npmDir, workDir, siteDir);
const element = 'node_modules/korvander-viewer';
fs.writeFileSync(path.join(siteDir, 'site.css'), [
  'korvander-viewer { width: 300px; height: 300px; }',
  '.box { width: 150px; height: 150px; }',
  '.phone { width: 360px; height: 360px; }',
  '.below { height: 3000px; }',
  '.gone { display: none; }',
].join('\n'));
const corners = [0, 1, 2, 3, 4, 5, 6, 7].map((i) => `v ${i & 1} ${(i >> 1) & 1} ${(i >> 2) & 1}`);
const faces = [[1, 3, 4, 2], [5, 6, 8, 7], [1, 2, 6, 5], [3, 7, 8, 4], [1, 5, 7, 3], [2, 4, 8, 6]]
  .map((f) => `f ${f.join(' ')}`);
// An icon of its own, so that Chromium does not ask for a /favicon.ico the site lacks.
fs.writeFileSync(path.join(siteDir, 'icon.svg'), '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1 1"/>\n');
fs.writeFileSync(path.join(siteDir, 'cube.obj'), `${[...corners, ...faces].join('\n')}\n`);
fs.copyFileSync('/usr/share/glmark2/textures/crate-base.png', path.join(siteDir, 'poster.png'));
const pages = {
  policy: '<korvander-viewer id="sample"></korvander-viewer>',
  elsewhere: '<korvander-viewer id="elsewhere" modules="ELSEWHERE"></korvander-viewer>',
  missing: '<korvander-viewer id="missing" model="missing.3ds" poster="poster.png"></korvander-viewer>',
  lazy: '<div class="below"></div>\n<korvander-viewer id="lazy" loading="lazy" model="cube.obj"></korvander-viewer>',
  hidden: '<korvander-viewer id="attribute" hidden></korvander-viewer>\n' +
    '<div class="gone"><korvander-viewer id="parent"></korvander-viewer></div>',
  box: '<korvander-viewer id="box" class="box"></korvander-viewer>',
  explore: '<korvander-viewer id="explore" mode="explore"></korvander-viewer>',
  controls: '<korvander-viewer id="controls" class="phone" controls></korvander-viewer>',
  escape: '<korvander-viewer id="escape"></korvander-viewer>',
  alt: '<korvander-viewer id="alt" alt="A teapot"></korvander-viewer>',
  axe: '<korvander-viewer id="plain"></korvander-viewer>\n<korvander-viewer id="controlled" controls></korvander-viewer>',
};

// Another origin (another port) holding copies of the module files.
const elsewhereDir = path.join(workDir, 'elsewhere');
fs.cpSync(path.join(siteDir, element), elsewhereDir, { recursive: true });
const site = await serve(siteDir, policy);
// The same site under a policy that refuses WebAssembly (no 'wasm-unsafe-eval').
const refusing = await serve(siteDir, { 'Content-Security-Policy': "default-src 'self'; script-src 'self'; worker-src 'self'" });
const elsewhere = await serve(elsewhereDir, policy);
for (const [name, body] of Object.entries(pages)) {
  fs.writeFileSync(path.join(siteDir, `${name}.html`), '<!doctype html>\n<html lang="en">\n<meta charset="utf-8">\n' +
    `<title>${name}</title>\n<link rel="stylesheet" href="site.css">\n<link rel="icon" href="icon.svg">\n${body.replace('ELSEWHERE', elsewhere.url)}\n` +
    `<script src="${element}/korvander-viewer.js"></script>\n`);
}

// In each page before its own scripts: the policy's violations, and every element's events
// (load, error, console, progress) by element id, caught on the way down since they need not bubble (on
// the document: a load event never goes up to the window).
const watch = () => {
  const seen = { violations: [], events: [] };
  window.kxlSeen = seen;
  document.addEventListener('securitypolicyviolation',
    (e) => seen.violations.push(`${e.effectiveDirective} ${e.blockedURI}`));
  for (const type of ['load', 'error', 'console', 'progress']) {
    document.addEventListener(type, (e) => {
      if (e.target instanceof HTMLElement && e.target.localName === 'korvander-viewer') {
        seen.events.push({ id: e.target.id, type, detail: e.detail });
      }
    }, true);
  }
};
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
// What the element asks for to start: a module script or its WebAssembly, a worker, the model.
const modulePaths = /\/(korvander(_[a-z]+)?\.(js|wasm)(\.js)?|worker\.js|presenter\.js|cube\.obj)$/;

const chromium = await launchChromium();
const { browser } = chromium;
// A page of the site, uncached, so that every file it uses is asked of the server: what it
// logged (console errors and warnings, script errors), what the server was asked since it was
// opened, and what the page saw.
const open = async (name, viewport = { width: 1100, height: 620 }, server = site) => {
  const page = await browser.newPage();
  await page.setCacheEnabled(false);
  const logged = [];
  page.on('console', (line) => {
    if (line.type() === 'error' || line.type() === 'warn') logged.push(`${line.type()}: ${line.text()}`);
  });
  page.on('pageerror', (error) => logged.push(`pageerror: ${error.message}`));
  await page.evaluateOnNewDocument(watch);
  await page.setViewport(viewport);
  const from = server.requests.length;
  await page.goto(`${server.url}${name}.html`);
  const seen = () => page.evaluate(() => window.kxlSeen);
  const events = async (id, type) => (await seen()).events.filter((e) => e.id === id && e.type === type);
  // True once the element ID has fired TYPE, false after MS without it.
  const fired = (id, type, ms = loadMs) => page.waitForFunction((i, t) => window.kxlSeen.events
    .some((e) => e.id === i && e.type === t), { timeout: ms }, id, type).then(() => true, () => false);
  // True once the element's console text holds TEXT.
  const said = (id, text, ms = 5000) => page.waitForFunction((i, t) => window.kxlSeen.events
    .some((e) => e.id === i && e.type === 'console' && e.detail.text.includes(t)), { timeout: ms }, id, text)
    .then(() => true, () => false);
  return { page, logged, fetched: () => server.requests.slice(from), seen, events, fired, said };
};
const rect = (page, id) => page.evaluate((i) => {
  const viewer = document.getElementById(i);
  const of = (e) => { const r = e.getBoundingClientRect(); return { x: r.x, y: r.y, width: r.width, height: r.height }; };
  return { element: of(viewer), canvas: of(viewer.canvas) };
}, id);
// What the element's frames last reported, and asked of them now (null before they are made).
const running = (page, id) => page.evaluate((i) => {
  const viewer = document.getElementById(i);
  return viewer.frames === null ? null : Number(viewer.report.running);
}, id);
const inspected = (page, id, name) => page.evaluate(async (i, n) => {
  const viewer = document.getElementById(i);
  return viewer.frames === null ? null : (await viewer.inspect())[n];
}, id, name);
const consoleText = (events) => (events.length === 0 ? '' : events[events.length - 1].detail.text);

const checks = {
  // The sample drawn as the native viewer draws it, with no policy violation and no worker made
  // from a blob: address, and one load event.
  async policy() {
    const { page, logged, fetched, seen, events, fired } = await open('policy');
    const loaded = await fired('sample', 'load');
    await sleep(500);
    await page.screenshot({ path: path.join(screenshots, 'policy.png') });
    const loads = (await events('sample', 'load')).length;
    const workers = page.workers().map((w) => w.url());
    const { violations } = await seen();
    const sample = nativeFrames(binDir, path.join(workDir, 'native-sample'), firstFrames);
    const shown = loaded ? (await framesOf(page, firstFrames)).sample.frames : [];
    const blob = [...workers, ...violations, ...fetched()].filter((s) => s.includes('blob:'));
    check(sameFrames(shown, sample.frames) && loads === 1 && violations.length === 0 && blob.length === 0 &&
      workers.length > 0 && logged.length === 0,
    `under the policy: ${shown.length} frames compared with the native viewer's first ${firstFrames} ` +
      `(${sameFrames(shown, sample.frames) ? 'the same' : 'not the same'}), load fired ${loads} times, ` +
      `violations ${JSON.stringify(violations)}, workers ${JSON.stringify(workers)}, blob: ${JSON.stringify(blob)}, ` +
      `logged ${JSON.stringify(logged)}, fetched ${JSON.stringify(fetched())}`);
    await page.close();
  },

  // Modules of another origin: refused before anything is asked of it, said as an error event
  // and a console warning, and not left to the policy to block.
  async elsewhere() {
    const { page, logged, seen, events, fired } = await open('elsewhere');
    await fired('elsewhere', 'error', 15000);
    await sleep(1000);
    const errors = (await events('elsewhere', 'error')).map((e) => e.detail);
    const loads = (await events('elsewhere', 'load')).length;
    const { violations } = await seen();
    const warnings = logged.filter((line) => line.startsWith('warn: '));
    check(elsewhere.requests.length === 0 && errors.length === 1 && errors[0].kind === 'modules' &&
      warnings.length > 0 && violations.length === 0 && loads === 0,
    `modules="${elsewhere.url}": asked of it ${JSON.stringify(elsewhere.requests)}, errors ${JSON.stringify(errors)}, ` +
      `load fired ${loads} times, warnings ${JSON.stringify(warnings)}, violations ${JSON.stringify(violations)}`);
    await page.close();
  },

  // A policy that refuses what the element needs: an error of kind "policy" that says what to
  // allow, in the box too, and no frame: never a black square that says nothing.
  async refused() {
    const { page, events, fired } = await open('policy', undefined, refusing);
    await fired('sample', 'error', 15000);
    const errors = (await events('sample', 'error')).map((e) => e.detail);
    const loads = (await events('sample', 'load')).length;
    const box = await page.evaluate(() => {
      const viewer = document.getElementById('sample');
      const message = viewer.shadowRoot.querySelector('[part=message]');
      return { shown: !message.hidden && message.getBoundingClientRect().height > 0, text: message.textContent,
        role: message.getAttribute('role'), module: viewer.module !== null };
    });
    check(errors.length === 1 && errors[0].kind === 'policy' && errors[0].reason.includes("'wasm-unsafe-eval'") &&
      box.shown && box.text === errors[0].reason && box.role === 'alert' && !box.module && loads === 0,
    `a policy without 'wasm-unsafe-eval': errors ${JSON.stringify(errors)}, the box ${JSON.stringify(box)}, load fired ${loads} times`);
    await page.close();
  },

  // A model that is not there: an error of kind "fetch", its reason in the element's box, no
  // load and no frame drawn.
  async missing() {
    const { page, fetched, seen, events, fired } = await open('missing');
    await fired('missing', 'error');
    await sleep(1000);
    const errors = (await events('missing', 'error')).map((e) => e.detail);
    const loads = (await events('missing', 'load')).length;
    const { violations } = await seen();
    const drawn = await page.evaluate(async () => {
      const viewer = document.getElementById('missing');
      const presents = viewer.frames === null ? 0 : (await viewer.inspect()).presents;
      // A canvas that never answers counts as drawn on.
      const read = presents === 0 ? new Uint8Array(0)
        : await Promise.race([viewer.framePixels(255), new Promise((resolve) => setTimeout(resolve, 2000, null))]);
      const uniform = read !== null && read.every((v, i) => v === read[i % 4]);
      const poster = viewer.shadowRoot.querySelector('[part=poster]');
      return { presents, uniform, message: viewer.shadowRoot.querySelector('[part=message]')?.textContent ?? null,
        poster: poster !== null && !poster.hidden && poster.complete && poster.naturalWidth > 0 };
    });
    const reason = errors[0]?.reason ?? '';
    check(errors.length === 1 && errors[0].kind === 'fetch' && reason.includes('missing.3ds') && loads === 0 &&
      (drawn.presents === 0 || drawn.uniform) && drawn.message !== null && drawn.message.includes(reason) &&
      drawn.poster && fetched().includes('/missing.3ds') && violations.length === 0,
    `model="missing.3ds": errors ${JSON.stringify(errors)}, load fired ${loads} times, ${drawn.presents} frames ` +
      `presented${drawn.presents > 0 ? ` (canvas ${drawn.uniform ? 'one colour' : 'not one colour'})` : ''}, ` +
      `the box says ${JSON.stringify(drawn.message)} over its poster (${drawn.poster ? 'shown' : 'not shown'}), ` +
      `violations ${JSON.stringify(violations)}`);
    await page.close();
  },

  // loading="lazy" 3000 px below the fold: no module or model asked for until it is scrolled
  // to, then loaded.
  async lazy() {
    const { page, fetched, seen, events, fired } = await open('lazy');
    await sleep(1500);
    const before = fetched().filter((p) => modulePaths.test(p));
    const early = (await events('lazy', 'load')).length;
    await page.evaluate(() => document.getElementById('lazy').scrollIntoView());
    await fired('lazy', 'load');
    const after = fetched().filter((p) => modulePaths.test(p));
    const loads = (await events('lazy', 'load')).map((e) => e.detail);
    const { violations } = await seen();
    check(before.length === 0 && early === 0 && after.includes(`/${element}/korvander.js`) &&
      after.includes('/cube.obj') && loads.length === 1 && loads[0].model === 'cube.obj' && violations.length === 0,
    `loading="lazy" 3000 px down: asked for in 1.5 s unscrolled ${JSON.stringify(before)} (load fired ${early} times), ` +
      `scrolled to: ${JSON.stringify(after)}, load ${JSON.stringify(loads)}, violations ${JSON.stringify(violations)}`);
    // Its progress on the way: the module, the fetch (the server gives the length, so it ends
    // at 1), then the conversion's steps, all before the load.
    const steps = (await events('lazy', 'progress')).map((e) => e.detail);
    const fetches = steps.filter((p) => p.step === 'fetching cube.obj');
    const order = ['loading the viewer', 'fetching cube.obj', 'converting cube.obj: ']
      .map((start) => steps.findIndex((p) => p.step.startsWith(start)));
    check(order.every((at, i) => at >= 0 && (i === 0 || at > order[i - 1])) && fetches.at(-1)?.fraction === 1 &&
      steps.every((p) => p.fraction === null || (p.fraction >= 0 && p.fraction <= 1)),
    `loading="lazy": progress ${JSON.stringify(steps)}`);
    await page.close();
  },

  // A hidden element and one in a display:none parent step no frame (a module not yet made
  // counts as none); shown, both step again.
  async hidden() {
    const { page, seen } = await open('hidden');
    const ids = ['attribute', 'parent'];
    await page.evaluate(() => Promise.race([
      Promise.allSettled([...document.querySelectorAll('korvander-viewer')].map((v) => v.ready)),
      new Promise((resolve) => setTimeout(resolve, 3000))]));
    const numbers = () => Promise.all(ids.map((i) => inspected(page, i, 'frameNumber')));
    const first = await numbers();
    await sleep(1000);
    const second = await numbers();
    await page.evaluate(() => {
      document.getElementById('attribute').removeAttribute('hidden');
      document.querySelector('.gone').classList.remove('gone');
    });
    const stepped = await page.waitForFunction(async (list, from) => (await Promise.all(list.map(async (i, n) => {
      const viewer = document.getElementById(i);
      return viewer.frames !== null && (await viewer.inspect()).frameNumber > (from[n] ?? 0);
    }))).every((past) => past), { timeout: loadMs, polling: 100 }, ids, second).then(() => true, () => false);
    const shown = await numbers();
    const { violations } = await seen();
    check(JSON.stringify(first) === JSON.stringify(second) && stepped && violations.length === 0,
      `hidden (attribute, display:none parent): frame numbers ${JSON.stringify(first)}, 1 s later ${JSON.stringify(second)}; ` +
      `shown: ${JSON.stringify(shown)}${stepped ? '' : ` (not past those in ${loadMs / 1000} s)`}, ` +
      `violations ${JSON.stringify(violations)}`);
    await page.close();
  },
};

// A 150 px box at device pixel ratios 1 and 2: the frame within it, on whole device pixels.
for (const ratio of [1, 2]) {
  checks[`box at ${ratio}`] = async () => {
    const { page, seen, fired } = await open('box', { width: 600, height: 400, deviceScaleFactor: ratio });
    const loaded = await fired('box', 'load');
    const boxes = await rect(page, 'box');
    await page.screenshot({ path: path.join(screenshots, `box-${ratio}.png`),
      clip: { x: 0, y: 0, width: 200, height: 200 } });
    const { element: e, canvas: c } = boxes;
    const whole = (v) => Math.abs(v * ratio - Math.round(v * ratio)) < 1e-3;
    const within = c.x >= e.x && c.y >= e.y && c.x + c.width <= e.x + e.width && c.y + c.height <= e.y + e.height;
    const { violations } = await seen();
    check(loaded && within && c.width > 0 && c.width === c.height && whole(c.width) && whole(c.height) &&
      violations.length === 0,
    `a 150 px box at ratio ${ratio}: element ${JSON.stringify(e)}, canvas ${JSON.stringify(c)} ` +
      `(${c.width * ratio} device px a side${loaded ? '' : ', no load'}), violations ${JSON.stringify(violations)}`);
    await page.close();
  };
}

Object.assign(checks, {
  // mode="explore": a tap on the frame pauses its own turning (bit 30 of the angles, and the
  // angles held), a second one resumes it.
  async explore() {
    const { page, seen, fired } = await open('explore', { width: 600, height: 600, hasTouch: true });
    await fired('explore', 'load');
    const { canvas } = await rect(page, 'explore');
    const angles = () => inspected(page, 'explore', 'angles');
    const readings = async () => {
      await sleep(300);
      const one = await angles();
      await sleep(300);
      return [one, await angles()];
    };
    const centre = [canvas.x + canvas.width / 2, canvas.y + canvas.height / 2];
    const turning = await readings();
    await page.touchscreen.tap(...centre);
    const paused = await readings();
    await page.touchscreen.tap(...centre);
    const resumed = await readings();
    const held = (r) => r[0] !== null && (r[0] & (1 << 30)) !== 0 && r[0] === r[1];
    const turns = (r) => r[0] !== null && (r[0] & (1 << 30)) === 0 && r[0] !== r[1];
    const { violations } = await seen();
    check(turns(turning) && held(paused) && turns(resumed) && violations.length === 0,
      `explore mode, taps at ${centre.map(Math.round)}: angles 0.3 s apart turning ${JSON.stringify(turning)}, ` +
        `after a tap ${JSON.stringify(paused)}, after another ${JSON.stringify(resumed)} (bit 30: paused), ` +
        `violations ${JSON.stringify(violations)}`);
    await page.close();
  },

  // The controls on a phone: Pause and Stop are 44 px targets at least, and Stop stops the run
  // as Esc does.
  async controls() {
    const phone = { width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true };
    const { page, seen, events, fired, said } = await open('controls', phone);
    await fired('controls', 'load');
    const buttons = await page.evaluate(() => [...document.getElementById('controls').shadowRoot
      .querySelectorAll('[part~=controls] button')].map((b) => {
      const r = b.getBoundingClientRect();
      return { label: b.getAttribute('aria-label'), width: r.width, height: r.height };
    }));
    await page.screenshot({ path: path.join(screenshots, 'controls-phone.png') });
    const large = ['Pause', 'Stop'].map((label) => buttons.find((b) => b.label === label))
      .every((b) => b !== undefined && b.width >= 44 && b.height >= 44);
    const stop = await page.evaluateHandle(() => document.getElementById('controls').shadowRoot
      .querySelector('[part~=controls] button[aria-label="Stop"]'));
    const tapped = stop.asElement() !== null && await stop.tap().then(() => true, () => false);
    const stopped = tapped && await said('controls', '03:');
    const text = consoleText(await events('controls', 'console'));
    const run = await running(page, 'controls');
    const { violations } = await seen();
    check(large && stopped && run === 0 && violations.length === 0,
      `controls at 390x844 (ratio 3, touch): buttons ${JSON.stringify(buttons)}; Stop tapped${tapped ? '' : ' (not found)'}: ` +
        `console ${JSON.stringify(text.slice(-60))}, running ${run}, violations ${JSON.stringify(violations)}`);
    await page.close();
  },

  // Esc down and up 5 ms apart on the focused element, shorter than a frame, still stops the run.
  async escape() {
    const { page, seen, events, fired, said } = await open('escape');
    await fired('escape', 'load');
    const focused = await page.evaluate(() => {
      const viewer = document.getElementById('escape');
      viewer.focus();
      return document.activeElement === viewer;
    });
    await page.keyboard.down('Escape');
    await sleep(5);
    await page.keyboard.up('Escape');
    const stopped = await said('escape', '03:');
    const text = consoleText(await events('escape', 'console'));
    const run = await running(page, 'escape');
    const { violations } = await seen();
    check(focused && stopped && run === 0 && violations.length === 0,
      `a 5 ms Esc press on the ${focused ? 'focused' : 'unfocused'} element: console ${JSON.stringify(text.slice(-60))}, ` +
        `running ${run}, violations ${JSON.stringify(violations)}`);
    await page.close();
  },

  // alt="A teapot" is the frame's name in Chromium's accessibility tree.
  async alt() {
    const { page, seen, fired } = await open('alt');
    await fired('alt', 'load');
    const tree = await page.accessibility.snapshot({ interestingOnly: true });
    const nodes = [];
    const walk = (node) => {
      nodes.push({ role: node.role, name: node.name });
      for (const child of node.children ?? []) walk(child);
    };
    walk(tree);
    const pictures = nodes.filter((n) => n.role === 'img' || n.role === 'image');
    const { violations } = await seen();
    check(pictures.length === 1 && pictures[0].name === 'A teapot' && violations.length === 0,
      `alt="A teapot": images in the accessibility tree ${JSON.stringify(pictures)} of ${nodes.length} nodes, ` +
        `violations ${JSON.stringify(violations)}`);
    await page.close();
  },

  // axe on the element's own markup (its shadow root with it), without and with the controls;
  // the rules for the frame's name and the buttons' names were among those that ran.
  async axe() {
    const { page, fired } = await open('axe');
    await Promise.all(['plain', 'controlled'].map((id) => fired(id, 'load')));
    await page.evaluate(axeSource);
    for (const [id, rule] of [['plain', 'role-img-alt'], ['controlled', 'button-name']]) {
      const result = await page.evaluate((i) => window.axe.run(document.getElementById(i)).then((r) => ({
        violations: r.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`),
        passes: r.passes.map((p) => p.id) })), id);
      check(result.violations.length === 0 && result.passes.includes(rule),
        `axe on <korvander-viewer${id === 'controlled' ? ' controls' : ''}>: violations ${JSON.stringify(result.violations)}, ` +
          `${result.passes.length} rules passed (${rule} ${result.passes.includes(rule) ? 'among them' : 'not among them'})`);
    }
    await page.close();
  },
});

try {
  console.log(`${packed} installed into ${siteDir}, served at ${site.url} and ${elsewhere.url}`);
  // A check that throws fails alone, with what it threw.
  for (const [name, run] of Object.entries(checks)) {
    try {
      await run();
    } catch (error) {
      check(false, `${name}: ${error.message}`);
    }
  }
} finally {
  await chromium.close();
  site.server.close();
  elsewhere.server.close();
  refusing.server.close();
}
finish('The element on a site under a strict policy, in Chromium:');
