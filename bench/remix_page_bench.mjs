// "Make your own" in headless chromium: three 12-megapixel JPEGs to a data set in the page (the
// browser's decode and the module's remix), against intro-tool remix of the same files natively,
// in turn, in one call.
//
//   node bench/remix_page_bench.mjs [ROUNDS]     (after scripts/build-web.sh; 5 rounds unless told)
//
// The photographs are Debian's python3-skimage samples (astronaut, coffee, chelsea), made 4000x3000
// JPEGs (quality 90) by ImageMagick in a scratch folder: nothing of them is kept.
import { spawnSync } from 'node:child_process';
import path from 'node:path';

import { nativeTool, openPage, scratch, stashFiles, startBrowser, startSite, waitForEnd } from '../tests/web/support.mjs';

const rounds = Number(process.argv[2] || 5);
const samples = '/usr/lib/python3/dist-packages/skimage/data';

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

const [dir, remove] = scratch();
const browser = await startBrowser();
const site = await startSite();
try {
  const jpegs = ['astronaut.png', 'coffee.png', 'chelsea.png'].map((name) => {
    const out = path.join(dir, name.replace('.png', '.jpg'));
    const made = spawnSync('convert', [path.join(samples, name), '-resize', '4000x3000!', '-quality', '90', out]);
    if (made.status !== 0) throw new Error(`convert ${name}: ${made.stderr} (python3-skimage and imagemagick, from scripts/setup.sh)`);
    return out;
  });
  const page = [];
  const remixOnly = [];
  const native = [];
  for (let round = 0; round < rounds; ++round) {
    const opened = await openPage(browser, site.base, 'still=4&test');
    await waitForEnd(opened.page);
    await stashFiles(opened.page, jpegs);
    await opened.page.evaluate(() => window.introTest.useFiles(window.stashed));
    await opened.page.waitForFunction(() => window.introTest.picturesMs !== undefined);
    const { picturesMs, remixMs, remixReport } = await opened.page.evaluate(() => window.introTest);
    if (!/^picture 1: \d+ colours/.test(remixReport)) throw new Error(`the page made no set: ${remixReport}`);
    page.push(picturesMs);
    remixOnly.push(remixMs);
    await opened.page.close();

    const started = performance.now();
    const tool = spawnSync(nativeTool, ['remix', ...jpegs, '--out', path.join(dir, `set${round}`)]);
    native.push(performance.now() - started);
    if (tool.status !== 0) throw new Error(`intro-tool remix: ${tool.stderr}`);
  }
  const ms = (values) => `median ${median(values).toFixed(0)} ms (${values.map((v) => v.toFixed(0)).join(', ')})`;
  console.log(`three 12-megapixel JPEGs to a data set, ${rounds} rounds each, in turn:`);
  console.log(`  the page (decode and remix):  ${ms(page)}`);
  console.log(`    of which the module's remix: ${ms(remixOnly)}`);
  console.log(`  intro-tool remix, natively:   ${ms(native)}`);
  console.log(`  the page / the tool:          ${(median(page) / median(native)).toFixed(2)}`);
} finally {
  await browser.close();
  site.server.close();
  remove();
}
