// Every model file of Debian's assimp-testmodels and glmark2-data that the page accepts, through
// this tree's roads and an older tree's: node measure.mjs SITE_DIR BIN_DIR BEFORE_BIN_DIR
// BEFORE_ROAD WORK_DIR (BEFORE_BIN_DIR and BEFORE_ROAD "-" when there is no older tree).
//
// "Whole": the test.kvx a road leaves holds every face of the model once the preparation has
// welded it and dropped its degenerate and repeated faces, or the simplified model where it is
// past the chain's limits. The faces kept (K) are counted from the file by this tree's meshinfo:
// for a .3ds, the faces of all objects the converter's walk lists, less the dropped ones it
// reports; for the other formats, the faces assimp imports, less the same. This tree is whole
// when test.kvx holds K faces (the simplifier's count when it simplified), twice that when it
// drew an open model from behind; the older tree, which dropped no repeated face and drew no
// face twice, when it holds at least K. Its page gave a .3ds to the converter as the file was
// (so only the first object reached test.kvx: the same programs run here on the file as it is)
// and every other format to the same import as its mesh_to_3ds, in assimp built for the web
// with the same readers and given the first file dropped only, as this page's is: so it is
// counted whole where its demo road was and this page takes the file (where this page refuses
// a file its demo road takes, the web build of assimp could not read it, then as now).
// A .gltf is chosen in the page with the files of its folder that are not models, as a user
// chooses a model and what it refers to together (the older page took only the first).
// The page (this tree's) is timed from the file chosen (the input's change event) to the first
// frame stepped after its message, on a freshly loaded page each, model module loading
// included; its test.kvx is compared with this tree's demo road's.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { formats } from '../../tests/web/harness.mjs';
import { openSite } from '../web/site_in_chromium.mjs';
import { chooseOnFreshPage } from './page_choice.mjs';

const [siteDir, binDir, beforeBin, beforeRoad, workDir] = process.argv.slice(2).map((p) => (p === '-' ? null : path.resolve(p)));
const sourceDir = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
const roots = ['/usr/share/assimp/models', '/usr/share/glmark2/models'];
const accepted = new RegExp(`\\.(${formats().model.join('|')})$`, 'i');
const listFiles = (dir) => fs.readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
  const at = path.join(dir, entry.name);
  return entry.isDirectory() ? listFiles(at) : [at];
});
const models = roots.filter((dir) => fs.existsSync(dir)).flatMap(listFiles).filter((f) => accepted.test(f)).sort();
fs.rmSync(workDir, { recursive: true, force: true });
fs.mkdirSync(workDir, { recursive: true });

const number = (text) => Number(text.replaceAll(',', ''));
const account = (file) => {
  const run = spawnSync(path.join(binDir, 'meshinfo'), [file], { encoding: 'utf8', timeout: 120000 });
  const out = run.stdout ?? '';
  const get = (pattern) => { const m = out.match(pattern); return m ? number(m[1]) : null; };
  return {
    listed: [...out.matchAll(/^object \d+ .*: \d+ vertices, (\d+) faces, bounds/gm)].map((m) => Number(m[1])),
    prepared: run.status === 0,
    refusal: run.status === 0 ? null : (run.stderr ?? '').trim().split('\n').pop(),
    untouched: /^ {2}taken as it is/m.test(out),
    imported: get(/^ {2}(?:imported|read by the converter's walk): ([\d,]+) faces?/m),
    degenerate: get(/^ {2}dropped: ([\d,]+) faces? naming/m) ?? 0,
    repeated: get(/^ {2}dropped: .*, ([\d,]+) faces? given again/m) ?? 0,
    simplifiedTo: get(/^ {2}simplified: from [\d,]+ to ([\d,]+) faces?/m),
    doubled: /^ {2}open edges: [\d,]+, so each face/m.test(out),
  };
};
// The faces in a test.kvx, or null where the road left none.
const facesIn = (dir) => {
  const file = path.join(dir, 'test.kvx');
  return fs.existsSync(file) && fs.statSync(file).size >= 4 ? fs.readFileSync(file).readUInt16LE(0) : null;
};
const road = (script, bin, dir, file, env = {}) => {
  const run = spawnSync(script, [bin, dir, file], { encoding: 'utf8', env: { ...process.env, ...env }, timeout: 300000 });
  return { ok: run.status === 0, faces: run.status === 0 ? facesIn(dir) : null,
    said: (run.stderr ?? '').trim().split('\n').pop() };
};
// What the older page did with a .3ds: the file as it is, the scale from its meshinfo, its
// converter and packer.
const asItIs = (dir, file) => {
  fs.mkdirSync(dir, { recursive: true });
  fs.copyFileSync(file, path.join(dir, 'model.3ds'));
  const info = spawnSync(path.join(beforeBin, 'meshinfo'), ['model.3ds'], { cwd: dir, encoding: 'utf8' });
  const scale = (info.stdout ?? '').match(/^scale: (\S+)/m);
  if (info.status !== 0 || !scale) return { ok: false, faces: null };
  const converted = spawnSync(path.join(beforeBin, 'converter'), ['model.3ds', 'zarvok.dcc', scale[1]], { cwd: dir });
  const packed = converted.status === 0 && spawnSync(path.join(beforeBin, 'packer'), [], { cwd: dir }).status === 0;
  return { ok: packed, faces: packed ? facesIn(dir) : null };
};

const results = [];
for (const [index, file] of models.entries()) {
  const name = file.replace(/^\/usr\/share\//, '');
  const threeDs = /\.3ds$/i.test(file);
  const a = account(file);
  // Opened: the walk or the importer read it, even if it held nothing the viewer can draw.
  const nothingToDraw = a.refusal !== null && /no triangle mesh|all meshes are orphaned/.test(a.refusal);
  const opened = a.prepared || nothingToDraw || (threeDs && a.listed.length > 0);
  let kept = null;
  if (a.prepared) {
    const read = threeDs ? a.listed.reduce((s, n) => s + n, 0) : a.imported;
    kept = a.untouched ? read : read - a.degenerate - a.repeated;
  }
  const expected = kept === null ? null : (a.simplifiedTo ?? kept) * (a.doubled ? 2 : 1);
  const after = road(path.join(sourceDir, 'tools/scripts/prepare_chain.sh'), binDir, path.join(workDir, `after-${index}`), file);
  const row = { name, file, threeDs, opened, refusal: a.refusal, kept, expected, objects: a.listed.length,
    importedAll: !threeDs || !a.prepared || a.untouched || a.imported === a.listed.reduce((s, n) => s + n, 0),
    after, afterWhole: after.ok && kept !== null && after.faces === expected, afterDir: path.join(workDir, `after-${index}`) };
  if (beforeBin) {
    const before = road(beforeRoad, beforeBin, path.join(workDir, `before-${index}`), file);
    const page = threeDs ? asItIs(path.join(workDir, `before-page-${index}`), file) : before;
    row.before = before;
    row.beforeWhole = before.ok && kept !== null && before.faces >= kept;
    row.beforePage = page;
    row.beforePageWhole = threeDs ? page.ok && kept !== null && page.faces >= kept : row.beforeWhole;
  }
  results.push(row);
}

// The page: one fresh load a file, chosen with its file button.
const site = await openSite(siteDir);
try {
  // One fresh page, FILES chosen together with its file button: what the page said and showed.
  const choose = (files) => chooseOnFreshPage(site, files);
  for (const row of results) {
    // A .gltf is chosen with the files beside it that are not models (its buffers, images and
    // shaders), as a user chooses them together; the older page took the first file only, so
    // for it the file is also chosen alone.
    const beside = /\.gltf$/i.test(row.file)
      ? fs.readdirSync(path.dirname(row.file)).filter((n) => !accepted.test(n)).map((n) => path.join(path.dirname(row.file), n))
      : [];
    const { refused, seen } = await choose([row.file, ...beside]);
    const refusedAlone = beside.length > 0 && row.before ? (await choose([row.file])).refused : refused;
    const native = path.join(row.afterDir, 'test.kvx');
    row.page = { refused, message: seen.message.trim().replaceAll('\n', ' / '), toMessage: seen.toMessage, toFrame: refused ? null : seen.toFrame,
      same: !refused && row.after.ok && Buffer.from(seen.image).equals(fs.readFileSync(native)) };
    row.pageWhole = row.page.same && row.afterWhole;
    if (row.before && !row.threeDs && refusedAlone) row.beforePageWhole = false;
  }
} finally {
  await site.close();
}

const yes = (b) => (b ? 'yes' : 'no');
const lines = ['file\topened\tK\texpected\tafter faces\tafter whole\tbefore faces\tbefore whole\tbefore page faces\tbefore page whole\tpage same as demo\tpage whole\tms to first frame\tpage message'];
for (const r of results) {
  lines.push([r.name, yes(r.opened), r.kept ?? '-', r.expected ?? '-', r.after.faces ?? `refused: ${r.refusal ?? r.after.said}`,
    yes(r.afterWhole), r.before ? (r.before.faces ?? 'refused') : '-', r.before ? yes(r.beforeWhole) : '-',
    r.beforePage ? (r.beforePage.faces ?? 'refused') : '-', r.beforePage ? yes(r.beforePageWhole) : '-',
    yes(r.page.same), yes(r.pageWhole), r.page.toFrame === null ? '-' : r.page.toFrame.toFixed(0), r.page.message].join('\t'));
}
fs.writeFileSync(path.join(workDir, 'models.tsv'), `${lines.join('\n')}\n`);

const count = (test) => results.filter(test).length;
const openedRows = results.filter((r) => r.opened);
console.log(`${results.length} model files the page accepts; ${openedRows.length} opened by assimp or the 3DS walk ` +
  `(${count((r) => r.opened && r.kept === null)} of them with nothing the viewer can draw: points, lines or an empty scene), ` +
  `${count((r) => !r.opened)} refused as damaged, unsupported or incomplete`);
console.log(`whole, of the ${openedRows.length} opened: demo road after ${count((r) => r.opened && r.afterWhole)}, ` +
  `page after ${count((r) => r.opened && r.pageWhole)}` +
  (beforeBin ? `; demo road before ${count((r) => r.opened && r.beforeWhole)}, page before ${count((r) => r.opened && r.beforePageWhole)}` : ''));
const notImportedAll = results.filter((r) => !r.importedAll);
if (notImportedAll.length > 0) console.log(`assimp imported fewer faces than the walk lists: ${notImportedAll.map((r) => r.name).join(', ')}`);
for (const r of results.filter((x) => x.opened && x.kept !== null && !x.afterWhole)) {
  console.log(`not whole after: ${r.name} (${r.after.faces} of ${r.expected})`);
}
if (beforeBin) {
  for (const r of results.filter((x) => x.opened && x.kept !== null && !x.beforeWhole)) {
    console.log(`not whole before, demo road: ${r.name} (${r.before.faces ?? r.before.said} of ${r.kept})`);
  }
  for (const r of results.filter((x) => x.opened && x.kept !== null && x.beforeWhole && !x.beforePageWhole)) {
    console.log(`not whole before, page only: ${r.name} (${r.threeDs ? `${r.beforePage.faces} of ${r.kept}` : 'not read in the page'})`);
  }
}
for (const r of results.filter((x) => x.after.ok && !x.page.same)) {
  console.log(`the page differs from the demo road: ${r.name}: ${r.page.message}`);
}
const times = results.filter((r) => r.page.toFrame !== null).map((r) => ({ name: r.name, ms: r.page.toFrame }))
  .sort((p, q) => p.ms - q.ms);
if (times.length > 0) {
  const at = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))].ms.toFixed(0);
  console.log(`page, file chosen to first frame, ${times.length} models shown: median ${at(0.5)} ms, ` +
    `90th percentile ${at(0.9)} ms, max ${times[times.length - 1].ms.toFixed(0)} ms; slowest: ` +
    times.slice(-5).reverse().map((t) => `${t.name} ${t.ms.toFixed(0)} ms`).join(', '));
}
console.log(`per file: ${path.join(workDir, 'models.tsv')}`);
