// Each kind of refusal a user can meet, with the words each door says:
//   node refusals.mjs SITE_DIR BIN_DIR INSTALL_PREFIX WORK_DIR
// mesh_to_3ds (BIN_DIR), korvander (installed in INSTALL_PREFIX) and the page (headless
// Chromium, the file chosen with its button) on real files of Debian's packages where one shows the
// case, and on fixtures written here where none does. Prints a Markdown table.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { openSite } from '../web/site_in_chromium.mjs';

const [siteDir, binDir, prefix, workDir] = process.argv.slice(2).map((p) => path.resolve(p));
const models = '/usr/share/assimp/models';
fs.rmSync(workDir, { recursive: true, force: true });
fs.mkdirSync(workDir, { recursive: true });
const fixture = (name, bytes) => {
  const file = path.join(workDir, name);
  fs.writeFileSync(file, bytes);
  return file;
};

// A torus of n x n quads as a binary PLY: 2 n^2 faces.
const torusPly = (n) => {
  const header = `ply\nformat binary_little_endian 1.0\nelement vertex ${n * n}\nproperty float x\n` +
    `property float y\nproperty float z\nelement face ${2 * n * n}\nproperty list uchar int vertex_indices\nend_header\n`;
  const body = Buffer.alloc(n * n * 12 + 2 * n * n * 13);
  let at = 0;
  for (let i = 0; i < n; i += 1) {
    for (let j = 0; j < n; j += 1) {
      const u = (2 * Math.PI * i) / n;
      const v = (2 * Math.PI * j) / n;
      const r = 2 + 0.5 * Math.cos(v);
      at = body.writeFloatLE(r * Math.cos(u), at);
      at = body.writeFloatLE(r * Math.sin(u), at);
      at = body.writeFloatLE(0.5 * Math.sin(v), at);
    }
  }
  const index = (i, j) => (i % n) * n + (j % n);
  for (let i = 0; i < n; i += 1) {
    for (let j = 0; j < n; j += 1) {
      for (const face of [[index(i, j), index(i + 1, j), index(i + 1, j + 1)], [index(i, j), index(i + 1, j + 1), index(i, j + 1)]]) {
        at = body.writeUInt8(3, at);
        for (const k of face) at = body.writeInt32LE(k, at);
      }
    }
  }
  return Buffer.concat([Buffer.from(header), body]);
};
// A glTF 2.0 whose only mesh is Draco-compressed, with no uncompressed fallback.
const dracoOnly = JSON.stringify({
  asset: { version: '2.0' },
  extensionsUsed: ['KHR_draco_mesh_compression'],
  extensionsRequired: ['KHR_draco_mesh_compression'],
  buffers: [{ byteLength: 8, uri: 'data:application/octet-stream;base64,AAAAAAAAAAA=' }],
  bufferViews: [{ buffer: 0, byteLength: 8 }],
  accessors: [{ componentType: 5126, count: 3, type: 'VEC3', min: [0, 0, 0], max: [1, 1, 0] }],
  meshes: [{ primitives: [{ attributes: { POSITION: 0 },
    extensions: { KHR_draco_mesh_compression: { bufferView: 0, attributes: { POSITION: 0 } } } }] }],
  nodes: [{ mesh: 0 }],
  scenes: [{ nodes: [0] }],
  scene: 0,
});
const fels = fs.readFileSync(`${models}/3DS/fels.3ds`);
const png = fs.readFileSync('/usr/share/glmark2/textures/crate-base.png');

// kind | file | options of the native doors | environment
const cases = [
  ['past the limits, --no-simplify', '/usr/share/glmark2/models/bunny.obj', ['--no-simplify']],
  ['no mesh (a scene without nodes)', `${models}/glTF2/TestNoRootNode/SceneWithoutNodes.gltf`],
  ['no mesh (vertices only)', fixture('vertices.obj', 'v 0 0 0\nv 1 0 0\nv 0 1 0\n')],
  ['only points', `${models}/OBJ/point_cloud.obj`],
  ['only points (PLY)', `${models}/PLY/points.ply`],
  ['only lines', `${models}/OBJ/testline.obj`],
  ['glTF missing its .bin', `${models}/glTF2/MissingBin/BoxTextured.gltf`],
  ['glTF 1.0', `${models}/glTF/BoxTextured-glTF-Embedded/BoxTextured.gltf`],
  ['Draco (with a plain fallback)', `${models}/glTF2/draco/2CylinderEngine.gltf`],
  ['Draco only', fixture('draco.gltf', dracoOnly)],
  ['not a model (text as .obj)', fixture('notes.obj', 'These are notes, not a model.\n')],
  ['not a model (a PNG as .3ds)', fixture('picture.3ds', png)],
  ['damaged (half a .3ds)', fixture('truncated.3ds', fels.subarray(0, Math.floor(fels.length / 2)))],
  ['damaged (a bad face index)', `${models}/invalid/malformed.obj`],
  ['over the time limit (KXL_IMPORT_TIME_LIMIT=1)', fixture('torus.ply', torusPly(1500)), [], { KXL_IMPORT_TIME_LIMIT: '1' }],
];

const lastLines = (text) => text.trim().split('\n').filter((l) => l.length > 0).slice(-1).join(' / ');
const rows = [];
const site = await openSite(siteDir);
try {
  for (const [kind, file, options = [], env = {}] of cases) {
    const environment = { ...process.env, ...env, VIEWER_DISPLAY: 'headless', VIEWER_ESC_AFTER: '1' };
    const tool = spawnSync(path.join(binDir, 'mesh_to_3ds'), [...options, file, path.join(workDir, 'out.3ds')],
      { encoding: 'utf8', env: environment });
    // Recorded, one frame: headless, korvander shows nothing without --record.
    const door = spawnSync(path.join(prefix, 'bin/korvander'), ['--record', path.join(workDir, 'run.gif'), ...options, file],
      { encoding: 'utf8', env: environment, cwd: workDir });
    const page = await site.browser.newPage();
    await page.goto(site.url);
    await page.waitForSelector('body[data-ready="yes"]', { timeout: 60000 });
    await page.evaluate(() => { document.getElementById('message').textContent = '\u0000'; });
    const started = Date.now();
    await (await page.$('#choose-file')).uploadFile(file);
    // The worker's steps ("Converting NAME ... (step)") come first; the answer after them.
    await page.waitForFunction(() => {
      const words = document.getElementById('message').textContent;
      return words !== '\u0000' && !words.startsWith('Converting ');
    }, { timeout: 120000 });
    const shown = await page.evaluate(() => {
      const message = document.getElementById('message');
      return { text: message.textContent.trim().replaceAll('\n', ' / '), refused: message.classList.contains('refused') };
    });
    await page.close();
    rows.push({ kind, file: file.startsWith(workDir) ? `(made) ${path.basename(file)}` : file.replace(/^\/usr\/share\//, ''),
      tool: tool.status === 0 ? `takes it: ${lastLines(tool.stdout.split('\n').filter((l) => !l.startsWith('scale:')).join('\n'))}` : `${tool.status}: ${lastLines(tool.stderr)}`,
      door: door.status === 0 ? 'shows it' : `${door.status}: ${lastLines(door.stderr)}`,
      page: `${shown.refused ? 'refused' : 'shown'}: ${shown.text} (${Date.now() - started} ms)` });
  }
} finally {
  await site.close();
}
console.log('| refusal | file | mesh_to_3ds (exit code: message) | korvander | the page |');
console.log('| --- | --- | --- | --- | --- |');
for (const r of rows) console.log(`| ${r.kind} | ${r.file} | ${r.tool} | ${r.door} | ${r.page} |`);
