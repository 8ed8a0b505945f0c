// node wasm_script.mjs MODULE.wasm OUT.wasm.js: the module's WebAssembly as a classic script
// that files it, base64, under its file name in self.korvanderWasm. Only a page opened from
// file:// loads it: the browser fetches no .wasm there, but runs a script beside the page.
import fs from 'node:fs';
import path from 'node:path';

const [wasm, out] = process.argv.slice(2);
const name = path.basename(wasm);
const text = `(self.korvanderWasm = self.korvanderWasm || {})[${JSON.stringify(name)}] =\n` +
  `  '${fs.readFileSync(wasm).toString('base64')}';\n`;
fs.writeFileSync(out, text);
