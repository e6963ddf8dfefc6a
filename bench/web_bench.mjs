// The web page's figures in headless chromium: the site's size, the first frame, and a whole
// real-time run against its schedule (about two minutes).
//
//   node bench/web_bench.mjs [--quick]      (after scripts/build-web.sh; --quick skips the run)
import { readdirSync, readFileSync, statSync } from 'node:fs';
import path from 'node:path';
import { gzipSync } from 'node:zlib';

import { openPage, site as siteDir, startBrowser, startSite, waitForEnd } from '../tests/web/support.mjs';

const quick = process.argv.includes('--quick');

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function quantile(values, q) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * q))];
}

// What a visitor downloads before the data files: every file of the site but data/, gzipped.
function siteSize() {
  let raw = 0;
  let gzipped = 0;
  const rows = [];
  for (const name of readdirSync(siteDir)) {
    const file = path.join(siteDir, name);
    if (!statSync(file).isFile()) continue;
    const bytes = readFileSync(file);
    const packed = gzipSync(bytes, { level: 9 }).length;
    raw += bytes.length;
    gzipped += packed;
    rows.push(`  ${name.padEnd(12)} ${String(bytes.length).padStart(7)} B, ${String(packed).padStart(6)} B gzipped`);
  }
  console.log(`site without the data files: ${raw} B, ${gzipped} B gzipped (${(gzipped / 1024).toFixed(1)} KiB)`);
  console.log(rows.join('\n'));
}

const site = await startSite();
const browser = await startBrowser();
try {
  siteSize();

  // From navigation (the page's time origin) to the first picture put on the canvas.
  const firsts = [];
  for (let i = 0; i < 10; ++i) {
    const { page } = await openPage(browser, site.base, 'test', { width: 1280, height: 960 });
    await page.waitForFunction(() => window.introTest.firstFrameMs !== null);
    firsts.push(await page.evaluate(() => window.introTest.firstFrameMs));
    await page.close();
  }
  console.log(`first frame after navigation: median ${median(firsts).toFixed(1)} ms, ` +
    `max ${Math.max(...firsts).toFixed(1)} ms over ${firsts.length} loads`);

  if (!quick) {
    const { page } = await openPage(browser, site.base, 'test', { width: 1280, height: 960 });
    const code = await waitForEnd(page, 200000);
    const w = await page.evaluate(() => ({ ...window.introTest.waits(), endedAt: window.introTest.endedAt }));
    const late = w.lateness;
    console.log(`real-time run: exit ${code}, schedule ${(w.end - w.start).toFixed(1)} ms, ended ` +
      `${(w.endedAt - w.end).toFixed(2)} ms after its last deadline`);
    console.log(`  ${late.length} waits late by: median ${median(late).toFixed(3)} ms, ` +
      `p99 ${quantile(late, 0.99).toFixed(3)} ms, max ${Math.max(...late).toFixed(3)} ms`);
    await page.close();
  }
} finally {
  await browser.close();
  site.server.close();
}
