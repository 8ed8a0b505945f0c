// The page's worker: the model module (korvander_models.js, the native tool's preparation and the
// chain after it, giving the object image) and
// the picture module (korvander_picture.js, `picture to-scx`) run here, off the page's main
// thread, so a long or endless conversion never stops the page; the page stops the worker at
// its time limit and drops it to give its memory back.
//
// The page posts { model, picture, files: [{ name, buffer }] }: `model` and `picture` name the
// files to take (either may be null; `name`s may hold folders), the buffers are transferred.
// The worker answers { kind: 'step', name, step } as each step starts, then { kind: 'done',
// model: { bytes, message } or { message, refused }, picture: the same for the .scx, memory },
// `memory` being the bytes its modules' memories hold now.
//
// It says { kind: 'alive' } first, so the page knows a site's policy let it start.
//
// From http(s) the page starts this file itself, and each module fetches its .wasm from beside
// it; from file://, where the browser starts no worker from a file and fetches no .wasm, it runs
// the same function in a worker made from a blob of its own text, the module scripts' and
// their WebAssembly as base64 (self.korvanderWasm, from each module's .wasm.js). The file then
// only defines korvanderWorker on the page.
'use strict';

function korvanderWorker(scope) {
  const modules = new Map();
  // Each module's factory is in the blob already (from file://) or loaded here the first time;
  // its WebAssembly, in the blob too, or fetched by the module from beside this file.
  const load = (file, create) => {
    if (!modules.has(file)) {
      if (typeof scope[create] !== 'function') scope.importScripts(file);
      const carried = scope.korvanderWasm?.[file.replace(/\.js$/, '.wasm')];
      const options = carried === undefined ? {} : { wasmBinary: Uint8Array.from(atob(carried), (c) => c.charCodeAt(0)) };
      modules.set(file, scope[create](options));
    }
    return modules.get(file);
  };
  // Calls `use` with `text` copied into `target`'s memory, then frees it.
  const withText = (target, text, use) => {
    const size = target.lengthBytesUTF8(text) + 1;
    const at = target._malloc(size);
    target.stringToUTF8(text, at, size);
    const result = use(at);
    target._free(at);
    return result;
  };
  const copyIn = (target, at, buffer) => target.HEAPU8.set(new Uint8Array(buffer), at);
  const copyOut = (target, at, size) => target.HEAPU8.slice(at, at + size).buffer;

  const prepareModel = async (name, files, step) => {
    step(name, 'loading the importer');
    const m = await load('korvander_models.js', 'createKorvanderModels');
    m.onStep = (what) => step(name, what);
    // Every file given goes in, so the model's references resolve among them.
    for (const file of files) copyIn(m, withText(m, file.name, (at) => m._kxl_model_file(at, file.buffer.byteLength)), file.buffer);
    const failed = withText(m, name, (at) => m._kxl_model_to_object_image(at)) !== 0;
    const message = m.UTF8ToString(m._kxl_model_message());
    if (failed) return { message, refused: true };
    return { message, bytes: copyOut(m, m._kxl_model_output(), m._kxl_model_output_size()) };
  };
  const convertPicture = async (name, buffer, step) => {
    step(name, 'converting the picture');
    const p = await load('korvander_picture.js', 'createKorvanderPicture');
    copyIn(p, p._kxl_picture_input(buffer.byteLength), buffer);
    const failed = withText(p, name, (at) => p._kxl_picture_to_scx(at)) !== 0;
    const message = p.UTF8ToString(p._kxl_picture_message());
    if (failed) return { message, refused: true };
    return { message, bytes: copyOut(p, p._kxl_picture_output(), p._kxl_picture_output_size()) };
  };

  scope.onmessage = async ({ data }) => {
    const step = (name, what) => scope.postMessage({ kind: 'step', name, step: what });
    const answer = { kind: 'done', model: null, picture: null };
    try {
      if (data.model !== null) {
        answer.model = await prepareModel(data.model, data.files.filter((f) => f.name !== data.picture), step);
      }
      if (data.picture !== null) {
        const file = data.files.find((f) => f.name === data.picture);
        answer.picture = await convertPicture(data.picture, file.buffer, step);
      }
    } catch (error) {
      // A module that could not load or ran out of memory: the page says so and goes on.
      const name = data.model ?? data.picture;
      const refusal = { message: `${name}: ${error.message ?? error}`, refused: true };
      if (data.model !== null && answer.model === null) answer.model = refusal;
      else answer.picture = refusal;
    }
    answer.memory = 0;
    for (const made of modules.values()) answer.memory += await made.then((m) => m.HEAPU8.length, () => 0);
    const transfer = [answer.model?.bytes, answer.picture?.bytes].filter((b) => b !== undefined);
    scope.postMessage(answer, transfer);
  };
  scope.postMessage({ kind: 'alive' });
}

if (typeof WorkerGlobalScope !== 'undefined' && self instanceof WorkerGlobalScope) korvanderWorker(self);
