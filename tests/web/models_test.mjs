// The real models of Debian's assimp-testmodels and glmark2-data through both roads:
//   node models_test.mjs SITE_DIR NATIVE_BIN_DIR WORK_DIR
// Every .3ds there that holds several objects (as meshinfo lists them) gives the same test.kvx
// through the demo's road (tools/scripts/prepare_chain.sh) and dropped on the page in headless
// Chromium, and that test.kvx holds the merged model's faces. The expectation is counted from
// the file itself: the faces of all its objects as the converter's walk lists them (meshinfo's
// object lines), less the faces the preparation reports dropped as degenerate or repeated,
// twice that when it reports open edges drawn from behind, or the simplifier's count when it
// reports simplifying. That assimp read every face the walk lists is checked on its own.
// A package that is not installed is skipped, one "skip" line each.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { check, finish, folderArguments, openSite, prepareChain, skip } from './harness.mjs';

const usage = 'usage: node tests/web/models_test.mjs SITE_DIR NATIVE_BIN_DIR WORK_DIR\n' +
  "Every .3ds of several objects in Debian's assimp-testmodels and glmark2-data through the\n" +
  "demo's road and dropped on the page in headless Chromium: the same test.kvx, holding the\n" +
  "merged model's faces. Ends with a line counting the checks, in CTest's form.\n";
const [siteDir, binDir, workDir] = folderArguments(usage, 3);
const packages = [['assimp-testmodels', '/usr/share/assimp/models'], ['glmark2-data', '/usr/share/glmark2/models']];
const closing = () => finish('The real models through both roads:');

const files = (dir) => fs.readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
  const at = path.join(dir, entry.name);
  return entry.isDirectory() ? files(at) : [at];
});
const models = [];
for (const [name, dir] of packages) {
  if (!fs.existsSync(dir)) {
    skip(`${name}: not installed (no ${dir}); apt-get install ${name} to test its models`);
    continue;
  }
  models.push(...files(dir).filter((file) => /\.3ds$/i.test(file)).sort());
}

// meshinfo's object lines and its account of the preparation (or why the preparation refused
// the model); no objects where the converter's walk cannot list the file.
const meshinfo = (file) => {
  const run = spawnSync(path.join(binDir, 'meshinfo'), [file], { encoding: 'utf8' });
  const out = run.stdout;
  const objects = [...out.matchAll(/^object \d+ .*: (\d+) vertices, (\d+) faces, bounds/gm)].map((m) => Number(m[2]));
  const count = (pattern) => {
    const match = out.match(pattern);
    return match ? Number(match[1].replaceAll(',', '')) : null;
  };
  return {
    objects,
    refusal: run.status === 0 ? null : run.stderr.trim(),
    imported: count(/^ {2}imported: ([\d,]+) faces?,/m),
    degenerate: count(/^ {2}dropped: ([\d,]+) faces? naming a vertex twice/m),
    repeated: count(/^ {2}dropped: .*, ([\d,]+) faces? given again/m),
    simplifiedTo: count(/^ {2}simplified: from [\d,]+ to ([\d,]+) faces?/m),
    doubled: /^ {2}open edges: [\d,]+, so each face is also drawn from behind/m.test(out),
  };
};
const several = models.map((file) => ({ file, info: meshinfo(file) }))
  .filter(({ info }) => info.objects.length > 1);
console.log(`info ${models.length} .3ds files, ${several.length} of several objects: ${several.map(({ file }) => path.basename(file)).join(', ')}`);
if (models.length > 0) check(several.length > 0, 'the packages hold .3ds files of several objects');
if (models.length === 0) closing();

fs.rmSync(workDir, { recursive: true, force: true });
fs.mkdirSync(workDir, { recursive: true });
const site = await openSite(siteDir);
try {
  const page = await site.browser.newPage();
  const pageErrors = [];
  page.on('pageerror', (error) => pageErrors.push(String(error)));
  await page.goto(site.url);
  await page.waitForSelector('body[data-ready="yes"]', { timeout: 60000 });
  // A real drop event carrying the file; the page's message changes when it has been taken.
  const drop = async (name, bytes) => {
    await page.evaluate(() => { document.getElementById('message').textContent = '\u0000'; });
    await page.evaluate(async (fileName, data) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([new Uint8Array(data)], fileName));
      const area = document.getElementById('drop-area');
      area.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
    }, name, Array.from(bytes));
    // The worker's steps ("Converting NAME ... (step)") come first; the answer after them.
    await page.waitForFunction(() => {
      const words = document.getElementById('message').textContent;
      return words !== '\u0000' && !words.startsWith('Converting ');
    }, { timeout: 60000 });
    return page.evaluate(async () => {
      const message = document.getElementById('message');
      return { message: message.textContent, refused: message.classList.contains('refused'),
        image: Array.from(await window.korvander.bytes('objectImage')) };
    });
  };

  for (const { file, info } of several) {
    const name = path.basename(file);
    check(info.refusal === null, `${name}: meshinfo accounts for its preparation ${info.refusal ?? ''}`);
    if (info.refusal !== null) continue;
    const work = path.join(workDir, name);
    const native = prepareChain(binDir, work, file).image;
    const shown = await drop(name, fs.readFileSync(file));
    const image = Buffer.from(shown.image);
    check(!shown.refused && image.equals(native),
      `${name}: the page's test.kvx is the demo road's (${native.length} bytes; ${JSON.stringify(shown.message.trim())})`);
    check(shown.message.includes(`${name}: ${info.objects.length} objects merged into one`),
      `${name}: the page says its ${info.objects.length} objects were merged`);

    const listed = info.objects.reduce((sum, faces) => sum + faces, 0);
    check(info.imported === listed,
      `${name}: assimp imported every face the file's ${info.objects.length} objects list (${info.imported} of ${listed})`);
    const kept = listed - info.degenerate - info.repeated;
    const fitted = info.simplifiedTo ?? kept;
    const expected = info.doubled ? 2 * fitted : fitted;
    const faces = native.length >= 2 ? native.readUInt16LE(0) : -1;
    check(faces === expected,
      `${name}: test.kvx holds ${faces} faces, the merged model's ${expected} = ${info.objects.join(' + ')} listed` +
      ` - ${info.degenerate} degenerate - ${info.repeated} repeated` +
      `${info.simplifiedTo !== null ? `, simplified to ${info.simplifiedTo}` : ''}${info.doubled ? ', x 2 drawn from behind' : ''}`);
  }
  check(pageErrors.length === 0, `no script errors in the page ${JSON.stringify(pageErrors)}`);
} finally {
  await site.close();
}
closing();
