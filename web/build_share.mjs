#!/usr/bin/env node
// Bundles the page's share.js with esbuild: first its worker (share_worker.js with mediabunny),
// whose text share.js starts the worker from, then share.js itself, as one classic script.
//   node build_share.mjs NODE_MODULES SOURCE_DIR OUTPUT_FILE
// NODE_MODULES is where `npm ci` installed web/package-lock.json's packages.
import path from 'node:path';
import { createRequire } from 'node:module';

const usage = 'usage: node build_share.mjs NODE_MODULES SOURCE_DIR OUTPUT_FILE\n' +
  'Bundles SOURCE_DIR/share.js, its worker and mediabunny (from NODE_MODULES) into OUTPUT_FILE.\n';
const argv = process.argv.slice(2);
if (argv.length === 1 && (argv[0] === '--help' || argv[0] === '-h')) {
  process.stdout.write(usage);
  process.exit(0);
}
if (argv.length !== 3) {
  process.stderr.write(usage);
  process.exit(2);
}
const [modules, source, output] = argv.map((p) => path.resolve(p));
const esbuild = createRequire(path.join(modules, 'x.js'))('esbuild');
const common = { bundle: true, minify: true, target: 'chrome100', nodePaths: [modules], logLevel: 'warning',
  legalComments: 'eof' };
const worker = await esbuild.build({ ...common, entryPoints: [path.join(source, 'share_worker.js')],
  format: 'iife', write: false });
await esbuild.build({ ...common, entryPoints: [path.join(source, 'share.js')], format: 'iife',
  outfile: output, define: { KXL_SHARE_WORKER: JSON.stringify(worker.outputFiles[0].text) } });
