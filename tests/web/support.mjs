// What the web page's tests share: the site served on 127.0.0.1, Debian's chromium, the native tools.
import { spawnSync } from 'node:child_process';
import { accessSync, constants, mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { chromium } from 'playwright-core';

import { serve } from '../../scripts/serve-web.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
export const sourceDir = path.resolve(here, '..', '..');
export const webBuild = process.env.INTRO_WEB_BUILD || path.join(sourceDir, 'build-web');
export const site = path.join(webBuild, 'site');
export const nativeTool = process.env.INTRO_TOOL || path.join(sourceDir, 'build', 'intro-tool');
export const dataDir = process.env.INTRO_DATA_DIR || path.join(sourceDir, 'build', 'data');

// Chromium from PATH, or where $CHROMIUM says.
function findChromium() {
  const candidates = process.env.CHROMIUM
    ? [process.env.CHROMIUM]
    : (process.env.PATH || '').split(':').flatMap((dir) => ['chromium', 'chromium-browser'].map((n) => path.join(dir, n)));
  for (const file of candidates) {
    try {
      accessSync(file, constants.X_OK);
      return file;
    } catch {}
  }
  throw new Error('no chromium on PATH (scripts/setup.sh installs Debian\'s)');
}

// A scratch folder, removed by the returned function.
export function scratch() {
  const dir = mkdtempSync(path.join(os.tmpdir(), 'intro-web-test-'));
  return [dir, () => rmSync(dir, { recursive: true, force: true })];
}

// The site at /, and a folder of the test's own files at /fixtures/.
export async function startSite(fixtures) {
  const server = await serve(fixtures ? { '/': site, '/fixtures/': fixtures } : { '/': site });
  return { server, base: `http://127.0.0.1:${server.address().port}/` };
}

export async function startBrowser() {
  // No background networking: the machine's network is closed, and the page needs none.
  return chromium.launch({
    executablePath: findChromium(),
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
}

// A page at the query, the size of the picture at 5x6 (exact replication) unless told; more
// holds the page's other settings (deviceScaleFactor, hasTouch).
export async function openPage(browser, base, query, viewport = { width: 1600, height: 1200 }, more = {}) {
  const page = await browser.newPage({ viewport, ...more });
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  await page.goto(`${base}?${query}`);
  await page.waitForFunction(() => window.introTest && window.introTest.plays > 0);
  return { page, problems };
}

export async function waitForEnd(page, timeout = 30000) {
  await page.waitForFunction(() => window.introTest.ended, null, { timeout });
  return page.evaluate(() => window.introTest.exitCode);
}

// The native intro-tool; its standard output, and its exit status in .status.
export function tool(...args) {
  const result = spawnSync(nativeTool, args, { encoding: 'latin1', maxBuffer: 64 << 20 });
  if (result.error) throw result.error;
  return result;
}

// CRC-32 (zlib's) of bytes, as the trace sums the text screen.
export function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) {
    c ^= b;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  }
  return (c ^ 0xffffffff) >>> 0;
}

// Files on disk as the page's own file picker gives them (File objects the browser reads from
// the disk when asked), held in a hidden input of their own: window.stashed.
export async function stashFiles(page, paths) {
  await page.evaluate(() => {
    if (document.getElementById('stash')) return;
    const input = Object.assign(document.createElement('input'), { type: 'file', id: 'stash', multiple: true, hidden: true });
    document.body.append(input);
  });
  await page.setInputFiles('#stash', paths);
  await page.evaluate(() => (window.stashed = [...document.getElementById('stash').files]));
}

// Compares the canvas, at 1600x1200 an exact 5x6 replication of the screen, with the raw
// 320x200 shot at /fixtures/NAME: every dot of each 5x6 block must be its pixel's colour.
export async function canvasAgainstShot(page, name) {
  return page.evaluate(async (url) => {
    const blob = await (await fetch(url)).blob();
    const bitmap = await createImageBitmap(blob, { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
    const shot = new OffscreenCanvas(bitmap.width, bitmap.height).getContext('2d');
    shot.drawImage(bitmap, 0, 0);
    const want = shot.getImageData(0, 0, bitmap.width, bitmap.height).data;
    const canvas = document.getElementById('screen');
    const got = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    if (canvas.width !== 1600 || canvas.height !== 1200) return `the canvas is ${canvas.width}x${canvas.height}`;
    for (let y = 0; y < 1200; ++y) {
      for (let x = 0; x < 1600; ++x) {
        const g = (y * 1600 + x) * 4;
        const w = (Math.floor(y / 6) * 320 + Math.floor(x / 5)) * 4;
        for (let c = 0; c < 3; ++c) {
          if (got[g + c] !== want[w + c]) return `dot ${x},${y} is ${got.slice(g, g + 3)}, the shot ${want.slice(w, w + 3)}`;
        }
      }
    }
    return 'same';
  }, `/fixtures/${name}`);
}
