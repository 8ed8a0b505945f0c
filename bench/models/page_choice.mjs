// One model chosen on a freshly loaded page, timed as the bench scripts time the page: from the
// input's change event to the page's message (the worker's answer) and to the new run's first
// present. The element reports its frames' state wherever they run (in its worker, or on the
// main thread where the browser cannot hand the canvas over); an older element, which ran the
// module on the main thread itself, is read there.
export async function chooseOnFreshPage(site, files, { answerMs = 120000, frameMs = 30000 } = {}) {
  const page = await site.browser.newPage();
  await page.goto(site.url);
  await page.waitForSelector('body[data-ready="yes"]', { timeout: 60000 });
  await page.evaluate(() => {
    const times = {};
    window.kxlTimes = times;
    window.addEventListener('change', () => { times.chosen = performance.now(); }, { capture: true });
    const message = document.getElementById('message');
    new MutationObserver(() => {
      // The worker's steps ("Converting NAME ... (step)") come first; the answer after them.
      if (times.said === undefined && times.chosen !== undefined &&
        !message.textContent.startsWith('Converting ')) times.said = performance.now();
    }).observe(message, { childList: true, characterData: true, subtree: true });
    const seen = () => {
      if (times.said !== undefined && times.frame === undefined) times.frame = performance.now();
    };
    const viewer = document.querySelector('korvander-viewer');
    if (typeof viewer.heard === 'function') {
      const heard = viewer.heard.bind(viewer);
      viewer.heard = (state) => {
        heard(state);
        if (state.presented) seen();
      };
    } else {
      // The new run starts its count of presents again: its first is the first count above 0
      // after the count fell, read every millisecond.
      const m = window.korvander.module;
      let last = m._kxl_presents();
      let restarted = false;
      const poll = setInterval(() => {
        const now = m._kxl_presents();
        if (times.chosen !== undefined && now < last) restarted = true;
        last = now;
        if (restarted && now > 0 && times.said !== undefined) {
          seen();
          clearInterval(poll);
        }
      }, 1);
    }
  });
  const input = await page.$('#choose-file');
  await input.uploadFile(...files);
  await page.waitForFunction(() => window.kxlTimes.said !== undefined, { timeout: answerMs });
  const refused = await page.evaluate(() => document.getElementById('message').classList.contains('refused'));
  if (!refused) await page.waitForFunction(() => window.kxlTimes.frame !== undefined, { timeout: frameMs }).catch(() => {});
  const seen = await page.evaluate(async () => {
    const t = window.kxlTimes;
    const k = window.korvander;
    const image = k.bytes ? await k.bytes('objectImage')
      : k.module.HEAPU8.subarray(k.module._kxl_object_image(), k.module._kxl_object_image() + k.module._kxl_object_image_size());
    return { message: document.getElementById('message').textContent, toMessage: t.said - t.chosen,
      toFrame: t.frame === undefined ? null : t.frame - t.chosen, image: Array.from(image) };
  });
  await page.close();
  return { refused, seen };
}
