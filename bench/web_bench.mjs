// The web page's figures in headless chromium: the site's size (to play, and what "Make your
// own" adds), the first frame, and a whole real-time run against its schedule (about two
// minutes).
//
//   node bench/web_bench.mjs [--quick] [--against SITE]
//
// (after scripts/build-web.sh; --quick skips the run; --against times the first frame of another
// build's site folder too, a load of each in turn, in the same browser.)
import { readdirSync, readFileSync, statSync } from 'node:fs';
import path from 'node:path';
import { gzipSync } from 'node:zlib';

import { openPage, site as siteDir, startBrowser, startSite, waitForEnd } from '../tests/web/support.mjs';

const quick = process.argv.includes('--quick');
const againstAt = process.argv.indexOf('--against');
const peerDir = againstAt > 0 ? path.resolve(process.argv[againstAt + 1]) : null;

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function quantile(values, q) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * q))];
}

// The files that only "Make your own" fetches, when it is first opened or given a picture (the
// remix's module), and when a zip is first asked for (fflate).
const kRemixFiles = ['intro-remix.js', 'intro-remix.wasm', 'fflate.js'];

// The site's files but data/ and source/, gzipped: what a visitor downloads to play, and apart
// from it what "Make your own" adds when it is used.
function siteSize() {
  const totals = { play: { raw: 0, gzipped: 0 }, remix: { raw: 0, gzipped: 0 } };
  const rows = [];
  for (const name of readdirSync(siteDir).sort()) {
    const file = path.join(siteDir, name);
    if (!statSync(file).isFile()) continue;
    const bytes = readFileSync(file);
    const packed = gzipSync(bytes, { level: 9 }).length;
    const part = kRemixFiles.includes(name) ? 'remix' : 'play';
    totals[part].raw += bytes.length;
    totals[part].gzipped += packed;
    rows.push(`  ${name.padEnd(16)} ${String(bytes.length).padStart(7)} B, ${String(packed).padStart(6)} B gzipped${part === 'remix' ? '  (Make your own)' : ''}`);
  }
  const line = ({ raw, gzipped }) => `${raw} B, ${gzipped} B gzipped (${(gzipped / 1024).toFixed(1)} KiB)`;
  console.log(`site to play, without the data files: ${line(totals.play)}`);
  console.log(`"Make your own" adds, when used: ${line(totals.remix)}`);
  console.log(rows.join('\n'));
}

// The peer's site is served beside ours, as fixtures.
const site = await startSite(peerDir ?? undefined);
const browser = await startBrowser();
try {
  siteSize();

  // From navigation (the page's time origin) to the first picture put on the canvas.
  async function firstFrame(base) {
    const { page } = await openPage(browser, base, 'test', { width: 1280, height: 960 });
    await page.waitForFunction(() => window.introTest.firstFrameMs !== null);
    const ms = await page.evaluate(() => window.introTest.firstFrameMs);
    await page.close();
    return ms;
  }
  const firsts = [];
  const peers = [];
  for (let i = 0; i < 10; ++i) {
    firsts.push(await firstFrame(site.base));
    if (peerDir) peers.push(await firstFrame(`${site.base}fixtures/`));
  }
  const figures = (values) => `median ${median(values).toFixed(1)} ms, max ${Math.max(...values).toFixed(1)} ms over ${values.length} loads`;
  console.log(`first frame after navigation: ${figures(firsts)}`);
  if (peerDir) {
    console.log(`  the peer's (${peerDir}), in turn: ${figures(peers)}; ours / the peer's: ${(median(firsts) / median(peers)).toFixed(2)}`);
  }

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
