// The gallery's page (korvander-gallery writes index.html beside this script and gallery.css):
// a grid of thumbnails, each the viewer's own frame, that show without any script. A tile
// pointed at, focused from the keyboard, clicked or tapped turns live: a <korvander-viewer>
// over its picture, given the tile's object image (models/KEY.js, the gallery's test.kvx) as a
// file, with the page's downloads in a fold under it. One tile is live at a time, so a page of
// thousands runs one viewer. Everything comes by script elements, which a page opened from disk
// (file://) may load where it may fetch nothing.
'use strict';

// A block, not a function, around the page's steps: their names stay out of the global scope
// the element's and the models' scripts share.
{
  const viewerFolder = document.body.dataset.viewer ?? '';
  // How long a mouse or pen rests on a tile, or the keyboard's focus stays, before it turns
  // live: a sweep across the grid starts none.
  const intentMs = 350;

  // Each script once a page; one that could not be loaded is tried again the next time.
  const scripts = new Map();
  const loadScript = (src) => {
    if (!scripts.has(src)) {
      scripts.set(src, new Promise((resolve, reject) => {
        const script = Object.assign(document.createElement('script'), { src });
        script.onload = resolve;
        script.onerror = () => {
          scripts.delete(src);
          script.remove();
          reject(new Error(`${src} could not be loaded`));
        };
        document.head.append(script);
      }));
    }
    return scripts.get(src);
  };

  // models/KEY.js hands its object image, gzipped and in base64, to arrived() while it runs;
  // its script element goes once it has.
  const arriving = new Map();
  window.korvanderGallery = {
    arrived: (key, base64) => {
      arriving.get(key)?.(base64);
      arriving.delete(key);
    },
  };
  const objectImage = async (key) => {
    const src = `models/${key}.js`;
    const base64 = await new Promise((resolve, reject) => {
      const script = Object.assign(document.createElement('script'), { src });
      arriving.set(key, resolve);
      script.onload = () => {
        script.remove();
        if (arriving.delete(key)) reject(new Error(`${src} held no object image`));
      };
      script.onerror = () => {
        script.remove();
        arriving.delete(key);
        reject(new Error(`${src} could not be loaded`));
      };
      document.head.append(script);
    });
    const text = atob(base64);
    const packed = new Uint8Array(text.length);
    for (let i = 0; i < text.length; i += 1) packed[i] = text.charCodeAt(i);
    const stream = new Blob([packed]).stream().pipeThrough(new DecompressionStream('gzip'));
    return new Uint8Array(await new Response(stream).arrayBuffer());
  };

  // The tile that is live ({ tile, viewer, fold }), or null.
  let live = null;

  // A line of the tile's own under its facts: what it is doing, or (refused) why it stays a
  // picture; null clears it.
  const say = (tile, words, refused = false) => {
    let line = tile.querySelector('.said');
    if (words === null) {
      line?.remove();
      return;
    }
    if (line === null) {
      line = Object.assign(document.createElement('p'), { className: 'said' });
      tile.querySelector('.facts').after(line);
    }
    line.textContent = words;
    line.classList.toggle('refused', refused);
    line.setAttribute('role', refused ? 'alert' : 'status');
  };

  // The live tile back to its picture: its element and fold removed. The element keeps its
  // frames' worker (and the module in it) while it is out of the page, in case it comes back;
  // this one never does, so that worker goes with it.
  const putBack = () => {
    if (live === null) return;
    const { tile, viewer } = live;
    live = null;
    viewer.remove();
    viewer.ready.then(() => viewer.frames?.worker?.terminate(), () => {});
    tile.querySelector('details.share')?.remove();
    tile.classList.remove('live', 'shown');
    if (!tile.querySelector('.said.refused')) say(tile, null);
  };

  // The downloads (viewer/share.js, loaded when the fold is first opened), for the viewer shown.
  const addShareFold = (tile, viewer) => {
    const fold = Object.assign(document.createElement('details'), { className: 'share' });
    const summary = Object.assign(document.createElement('summary'), { textContent: 'Download: PNG, GIF, MP4' });
    const hint = Object.assign(document.createElement('p'), {
      className: 'hint',
      textContent: 'The GIF and the videos are of a stopped run: press Stop on the frame first.',
    });
    fold.append(summary, hint);
    tile.append(fold);
    let asked = false;
    fold.addEventListener('toggle', async () => {
      if (!fold.open || asked) return;
      asked = true;
      const loading = Object.assign(document.createElement('p'), { textContent: 'Loading the downloads ...' });
      loading.setAttribute('role', 'status');
      fold.append(loading);
      try {
        await loadScript(`${viewerFolder}share.js`);
      } catch (error) {
        asked = false;
        loading.textContent = `The downloads could not be loaded (${error.message}): close this line and open it again to try once more.`;
        return;
      }
      loading.remove();
      const share = window.korvanderShare(viewer, fold);
      viewer.addEventListener('console', () => share.update());
      viewer.addEventListener('recording', () => share.update());
      share.update();
    });
  };

  // TILE live: the element over its picture, which stays until the element's first frame of
  // the tile's own model, so no frame of the built-in sample shows. With `focus` (a tile
  // activated from the keyboard) the keys go to the frame once it shows.
  const turnLive = async (tile, focus) => {
    if (live?.tile === tile) return;
    putBack();
    const name = tile.dataset.name;
    const fileName = `${name.slice(name.lastIndexOf('/') + 1)}.kvx`;
    const mine = { tile, viewer: null };
    live = mine;
    tile.classList.add('live');
    say(tile, 'Loading the viewer ...');
    const stillMine = () => live === mine;
    const refuse = (words) => {
      if (!stillMine()) return;
      say(tile, words, true);
      putBack();
    };
    try {
      await loadScript(`${viewerFolder}korvander-viewer.js`);
    } catch (error) {
      refuse(`It cannot turn here: ${error.message}.`);
      return;
    }
    if (!stillMine()) return;
    const viewer = document.createElement('korvander-viewer');
    viewer.setAttribute('controls', '');
    viewer.setAttribute('alt', `${name} turning over the sample sky`);
    mine.viewer = viewer;
    viewer.addEventListener('error', (event) => refuse(`It cannot turn here: ${event.detail.reason}`));
    const shown = () => {
      if (!stillMine() || tile.classList.contains('shown')) return;
      tile.classList.add('shown');
      say(tile, null);
      addShareFold(tile, viewer);
      if (focus && document.activeElement === tile.querySelector('.turn')) viewer.focus();
    };
    viewer.addEventListener('load', (event) => {
      if (event.detail.model === fileName) shown();
    });
    tile.querySelector('.turn').after(viewer);
    say(tile, 'Loading the model ...');
    let bytes;
    try {
      bytes = await objectImage(tile.dataset.key);
    } catch (error) {
      refuse(`It cannot turn here: ${error.message}.`);
      return;
    }
    if (!stillMine()) return;
    try {
      await viewer.ready;
    } catch {
      return;  // the error event has said why
    }
    if (!stillMine()) return;
    const { text, refused } = await viewer.take([new File([bytes], fileName)]);
    if (refused) refuse(`It cannot turn here: ${text.trim()}`);
  };

  const tiles = document.querySelector('.tiles');
  if (viewerFolder === '') {
    // Said once, in the header; the buttons would turn nothing.
    const note = Object.assign(document.createElement('p'), {
      className: 'note',
      textContent: 'These are pictures only: the viewer\'s files (korvander-viewer.js and its module) were not ' +
        'found when this page was made, so no model turns here.',
    });
    document.querySelector('header').append(note);
    for (const button of document.querySelectorAll('.tile .turn')) button.disabled = true;
  } else if (tiles !== null) {
    // A tile rested on (a mouse or a pen) or focused from the keyboard turns live after a
    // while; leaving it first, or blurring it, starts none.
    let intent = null;
    const rest = (tile) => {
      if (intent?.tile === tile) return;
      clearTimeout(intent?.timer);
      intent = { tile, timer: setTimeout(() => { intent = null; turnLive(tile, false); }, intentMs) };
    };
    const leave = (tile) => {
      if (intent?.tile !== tile) return;
      clearTimeout(intent.timer);
      intent = null;
    };
    // pointerover and pointerout seen from the list, so 10,000 tiles need no listeners of
    // their own: entering and leaving a tile, not moving within it.
    const crossed = (event) => {
      const tile = event.target.closest?.('.tile');
      return tile && !(event.relatedTarget instanceof Node && tile.contains(event.relatedTarget)) ? tile : null;
    };
    tiles.addEventListener('pointerover', (event) => {
      const tile = crossed(event);
      if (tile && (event.pointerType === 'mouse' || event.pointerType === 'pen')) rest(tile);
    });
    tiles.addEventListener('pointerout', (event) => {
      const tile = crossed(event);
      if (tile) leave(tile);
    });
    tiles.addEventListener('focusin', (event) => {
      if (event.target.matches('.turn:focus-visible')) rest(event.target.closest('.tile'));
    });
    tiles.addEventListener('focusout', (event) => {
      if (event.target.matches('.turn')) leave(event.target.closest('.tile'));
    });
    // A click, a tap, or Enter or Space on the picture turns it live at once; from the keyboard
    // (a click of no pointer) the keys then go to the frame.
    tiles.addEventListener('click', (event) => {
      const button = event.target.closest('.turn');
      if (button === null) return;
      const tile = button.closest('.tile');
      leave(tile);
      turnLive(tile, event.detail === 0);
    });
  }
}
