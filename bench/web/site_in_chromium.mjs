// The built site served on 127.0.0.1 only and Debian's Chromium launched headless beside it, for
// the page benchmarks: openSite(SITE_DIR) gives { url, browser, close }. The page suites' own,
// from tests/web/harness.mjs, so the benchmarks open the site as the tests do.
export { openSite } from '../../tests/web/harness.mjs';
