// The worker that owns a <korvander-viewer>'s canvas where the browser can hand it over
// (transferControlToOffscreen): rows of the frame come in and are put on the canvas, and the
// buffer goes back for the next frame, so the browser's work for a changed canvas leaves the
// page's main thread; a read gives the rows as the canvas holds them. It says it is alive
// first: the element hands the canvas over only then, since a site's policy may refuse the
// worker without a word, and a canvas once handed over cannot be drawn on by the page.
//
// From http(s) the element starts this file itself; from file://, where the browser starts no
// worker from a file, it runs the same function in a worker made from a blob of its text.
'use strict';

function korvanderPresenter(scope) {
  const side = 256;
  const rowBytes = side * 4;
  let context = null;
  scope.onmessage = ({ data }) => {
    if (data.canvas) {
      context = data.canvas.getContext('2d');
      data.canvas.addEventListener('contextrestored', () => scope.postMessage({ restored: true }));
    } else if (data.read !== undefined) {
      const pixels = context.getImageData(0, 0, side, data.rows).data;
      scope.postMessage({ read: data.read, pixels }, [pixels.buffer]);
    } else {
      const { buffer, left, top, width, height } = data;
      const rows = new ImageData(new Uint8ClampedArray(buffer, 0, height * rowBytes), side, height);
      context.putImageData(rows, 0, top, left, 0, width, height);
      scope.postMessage({ buffer }, [buffer]);
    }
  };
  scope.postMessage({ kind: 'alive' });
}

if (typeof WorkerGlobalScope !== 'undefined' && self instanceof WorkerGlobalScope) korvanderPresenter(self);
