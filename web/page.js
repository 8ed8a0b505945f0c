// The page: one <korvander-viewer> and its controls. The element runs the viewer; the page
// shows its console text, hands it dropped or chosen files, offers its pictures and videos
// (share.js, loaded when they are first asked for) and gives it the room the controls leave.
'use strict';

// A block, not a function, around the page's steps: their names stay out of the global scope
// the page's other scripts share.
{
  const viewer = document.getElementById('viewer');

  // The page is touched only when the element says something changed.
  const showWords = () => {
    const consoleText = document.getElementById('console');
    const message = document.getElementById('message');
    viewer.addEventListener('console', (event) => { consoleText.textContent = event.detail.text; });
    const say = (words, refused) => {
      message.textContent = words;
      message.classList.toggle('refused', refused);
    };
    viewer.addEventListener('message', (event) => say(event.detail.text, event.detail.refused));
  };

  // The downloads' fold is the page's own, so it takes its room from the start; its controls
  // come with share.js (most of the page's script, with the video muxer), fetched only when the
  // fold is first opened, so the sample's first frame waits for none of it.
  const addShareFold = () => {
    const fold = document.createElement('details');
    fold.className = 'share';
    const summary = document.createElement('summary');
    summary.textContent = 'Save the frame or the run';
    const loading = document.createElement('p');
    loading.id = 'share-loading';
    loading.setAttribute('role', 'status');
    fold.append(summary, loading);
    document.getElementById('share').append(fold);
    fold.addEventListener('toggle', shareOnOpening(fold, loading));
  };

  // The fold's toggle: share.js, then the fold's controls once the viewer runs.
  const shareOnOpening = (fold, loading) => {
    let asked = false;
    return async () => {
      if (!fold.open || asked) return;
      asked = true;
      loading.textContent = 'Loading the downloads ...';
      const script = Object.assign(document.createElement('script'), { src: 'share.js' });
      try {
        await new Promise((resolve, reject) => {
          script.addEventListener('load', resolve);
          script.addEventListener('error', reject);
          document.body.append(script);
        });
      } catch {
        // Asked again the next time the fold is opened.
        script.remove();
        asked = false;
        loading.textContent = 'The downloads could not be loaded (share.js did not arrive from the ' +
          'site). Close this line and open it again to try once more.';
        return;
      }
      try {
        await viewer.ready;
      } catch {
        loading.textContent = 'There is nothing to save: the viewer did not start.';
        return;
      }
      loading.remove();
      // Looked at again whenever the viewer's console or recording changes (a run that stops
      // changes both).
      const share = window.korvanderShare(viewer, fold);
      viewer.addEventListener('console', () => share.update());
      viewer.addEventListener('recording', () => share.update());
      share.update();
    };
  };

  // The frame takes the largest whole number of device pixels per frame pixel that fits beside
  // what the rest of the page really takes; the element keeps that rule (sideFitting).
  const fitScale = () => {
    const main = document.querySelector('main');
    const title = main.querySelector('h1').getBoundingClientRect().height + 12;
    const panel = main.querySelector('.panel').getBoundingClientRect();
    const beside = window.matchMedia('(min-aspect-ratio: 4/3)').matches;
    // Beside: the width the panel leaves and the height below the title. Below: the width, and
    // the height the title and the panel leave.
    const room = beside
      ? Math.min(main.clientWidth - 32 - 24 - panel.width, window.innerHeight - 32 - title)
      : Math.min(main.clientWidth - 32, window.innerHeight - 32 - title - panel.height - 8);
    viewer.style.width = viewer.style.height = `${viewer.sideFitting(room)}px`;
  };

  // Keys anywhere on the page go to the viewer; the element hears its own when it has focus.
  // A focused control keeps its own keys (Space presses a button), all but Esc.
  const passKeys = () => {
    for (const type of ['keydown', 'keyup']) {
      document.addEventListener(type, (event) => {
        const control = event.target instanceof Element &&
          event.target.closest('button, input, select, textarea, a');
        if (event.target !== viewer && (!control || event.key === 'Escape')) viewer.key(event);
      });
    }
  };

  // Explore and Loop are the element's attributes; leaving explore mode starts the run anew.
  const runButtons = () => {
    const exploreButton = document.getElementById('explore');
    exploreButton.addEventListener('click', () => {
      const exploring = viewer.getAttribute('mode') !== 'explore';
      exploreButton.setAttribute('aria-pressed', String(exploring));
      viewer.setAttribute('mode', exploring ? 'explore' : 'run');
      // The keys go to the frame from now on, not to the button (Space would press it again).
      if (exploring) viewer.focus();
    });
    document.getElementById('loop').addEventListener('change', (event) => {
      viewer.toggleAttribute('loop', event.target.checked);
    });
    // Fullscreen on the viewer, where the browser has it (a phone's may not); the element finds
    // its whole scale for the screen itself.
    const fullscreenButton = document.getElementById('fullscreen');
    fullscreenButton.hidden = !document.fullscreenEnabled;
    fullscreenButton.addEventListener('click', () => {
      if (document.fullscreenElement) {
        document.exitFullscreen();
      } else {
        viewer.requestFullscreen().catch(() => { fullscreenButton.disabled = true; });
      }
    });
    document.getElementById('run-again').addEventListener('click', () => viewer.run());
  };

  // A folder's files keep their paths in it, so a model's references to them resolve.
  const filesIn = async (entry, into) => {
    if (entry.isFile) {
      const file = await new Promise((resolve, reject) => entry.file(resolve, reject));
      into.push({ name: entry.fullPath.replace(/^\/+/, ''), file });
    } else if (entry.isDirectory) {
      const reader = entry.createReader();
      for (;;) {
        const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
        if (batch.length === 0) break;
        for (const inner of batch) await filesIn(inner, into);
      }
    }
    return into;
  };

  // A file dropped anywhere on the document, not only over the frame's column.
  const takeDrops = () => {
    const area = document.getElementById('drop-area');
    document.addEventListener('dragover', (event) => {
      event.preventDefault();
      area.classList.add('dragging');
    });
    document.addEventListener('dragleave', (event) => {
      if (event.relatedTarget === null) area.classList.remove('dragging');
    });
    document.addEventListener('drop', async (event) => {
      event.preventDefault();
      area.classList.remove('dragging');
      // The entries must be taken while the event lasts; a drop made by a script has none.
      const entries = [...event.dataTransfer.items].map((item) => item.webkitGetAsEntry?.() ?? null);
      const files = [...event.dataTransfer.files];
      if (files.length === 0 && !entries.some((e) => e !== null)) return;
      if (entries.length > 0 && entries.every((e) => e !== null) && entries.some((e) => e.isDirectory)) {
        const given = [];
        for (const entry of entries) await filesIn(entry, given);
        viewer.take(given);
      } else {
        viewer.take(files);
      }
    });
  };

  // A real button, so Tab reaches it; the file input itself stays hidden.
  const takeChosen = () => {
    const chooser = document.getElementById('choose-file');
    document.getElementById('choose-button').addEventListener('click', () => chooser.click());
    chooser.addEventListener('change', (event) => {
      if (event.target.files.length > 0) viewer.take([...event.target.files]);
      event.target.value = '';
    });
  };

  // A touch screen has no drop and no Esc: the frame gets its play / pause and stop buttons,
  // and the hint says what works there.
  const forTouch = () => {
    if (!window.matchMedia('(pointer: coarse)').matches) return;
    viewer.setAttribute('controls', '');
    document.getElementById('hint').textContent =
      'Tap "Model or picture" to choose a model (@KXL_MODEL_HINT@, with the files ' +
      'it refers to) or a picture (@KXL_PICTURE_HINT@), or both. The buttons on the frame pause and ' +
      'stop the run; with Explore a finger turns it.';
    fitScale();  // the panel's height changed with its hint
  };

  // For scripted runs (the page's tests and benchmarks): the frames' state and the module's
  // bytes, asked of the module where it runs, what the frames last reported, a frame step without pacing, a run started
  // without it, the canvas read back, the worker's time limit (a test need not wait the native
  // 30 s) and what its memory held.
  const forScripts = async () => {
    await viewer.ready;
    window.korvander = {
      inspect: (rows) => viewer.inspect(rows),
      bytes: (which, rows) => viewer.moduleBytes(which, rows),
      framePixels: (rows) => viewer.framePixels(rows),
      setTimeLimit: (ms) => { viewer.conversions.timeLimitMs = ms; },
      worker: () => ({ running: viewer.conversions.worker !== null, memory: viewer.conversions.memory }),
      report: () => viewer.report,
      // Null where the frames run in the element's worker.
      get module() { return viewer.module; },
      start: () => viewer.frames.call('start'),
      stop: () => viewer.stop(),
      step: () => viewer.step(),
      loop: () => viewer.loop(),
    };
    document.body.dataset.ready = 'yes';
  };

  showWords();
  addShareFold();
  window.addEventListener('resize', fitScale);
  fitScale();
  passKeys();
  runButtons();
  takeDrops();
  takeChosen();
  forTouch();
  forScripts();
}
