// The page's "Make your own": the remix in the page's module against intro-tool remix, in node
// and in Debian's chromium.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { canvasAgainstShot, dataDir, openPage, photoLike, pngBytes, scratch, site as siteDir, sourceDir, stashFiles,
  startBrowser, startSite, tool, waitForEnd, webBuild } from './support.mjs';

const kNames = ['data.000', 'data.001', 'data.002', 'data.003'];
// Pictures of three shapes: wider than the screen, taller, and square.
const kPictures = [
  { width: 640, height: 360, seed: 3 },
  { width: 300, height: 420, seed: 11 },
  { width: 256, height: 256, seed: 7 },
];
const kFits = ['crop', 'pad', 'stretch'];
const kDithers = ['none', 'ordered', 'diffusion'];
const kOrders = ['brightness', 'top-down', 'radial'];

// The remix's module, as the page has it, in node: its file system holds the default set in
// /data, as the page puts it there.
async function loadModule() {
  const require = createRequire(import.meta.url);
  // Node's own fetch cannot load a local .wasm; emscripten's loader reads the file instead.
  const saved = globalThis.fetch;
  globalThis.fetch = undefined;
  try {
    const create = require(path.join(webBuild, 'intro-remix.js'));
    const module = await create();
    module.FS.mkdir('/data');
    for (const name of kNames) module.FS.writeFile(`/data/${name}`, readFileSync(path.join(dataDir, name)));
    return module;
  } finally {
    globalThis.fetch = saved;
  }
}

function moduleRemix(module, pictures, choice, dir) {
  pictures.forEach((picture, slot) => {
    const at = module._web_remix_picture(slot, picture.width, picture.height);
    assert.notEqual(at, 0);
    module.HEAPU8.set(picture.rgba, at);
  });
  for (let slot = pictures.length; slot < 3; ++slot) module._web_remix_clear(slot);
  const ok = module.ccall('web_remix', 'number', ['number', 'number', 'number', 'number', 'string', 'string'],
    [kFits.indexOf(choice.fit), kDithers.indexOf(choice.dither), choice.strength, kOrders.indexOf(choice.order), '/data', dir]);
  const message = module.UTF8ToString(module._web_remix_message());
  assert.equal(ok, 1, message);
  return { files: kNames.map((name) => Buffer.from(module.FS.readFile(`${dir}/${name}`))), message };
}

function nativeRemix(files, choice, dir) {
  const strength = choice.dither === 'diffusion' ? ['--strength', String(choice.strength)] : [];
  const result = tool('remix', ...files, '--out', dir, '--fit', choice.fit, '--dither', choice.dither, ...strength,
    '--order', choice.order);
  assert.equal(result.status, 0, result.stderr);
  return { files: kNames.map((name) => readFileSync(path.join(dir, name))), report: result.stdout };
}

test('the page\'s module makes the same data set as intro-tool remix from the same PNG files', async () => {
  const [dir, remove] = scratch();
  try {
    const pictures = kPictures.map(({ width, height, seed }) => ({ width, height, rgba: photoLike(width, height, seed) }));
    const files = pictures.map((picture, i) => {
      const file = path.join(dir, `picture${i + 1}.png`);
      writeFileSync(file, pngBytes(picture.width, picture.height, picture.rgba));
      return file;
    });
    const module = await loadModule();
    // Every choice of each kind at least once; one and two pictures take the rest from the default set.
    const cases = [
      { count: 3, fit: 'crop', dither: 'diffusion', strength: 100, order: 'brightness' },
      { count: 3, fit: 'pad', dither: 'ordered', strength: 100, order: 'top-down' },
      { count: 3, fit: 'stretch', dither: 'none', strength: 100, order: 'radial' },
      { count: 2, fit: 'crop', dither: 'diffusion', strength: 40, order: 'radial' },
      { count: 1, fit: 'pad', dither: 'none', strength: 100, order: 'brightness' },
    ];
    for (const [i, choice] of cases.entries()) {
      const label = JSON.stringify(choice);
      const out = path.join(dir, `out${i}`);
      const native = nativeRemix(files.slice(0, choice.count), choice, out);
      const web = moduleRemix(module, pictures.slice(0, choice.count), choice, `/remix${i}`);
      kNames.forEach((name, n) => assert.ok(web.files[n].equals(native.files[n]), `${label}: ${name} differs`));
      assert.equal(web.message, native.report, `${label}: the report`);
    }
  } finally {
    remove();
  }
});

test('the module refuses a picture larger than the remix takes, before any memory for it', async () => {
  const module = await loadModule();
  for (const [width, height] of [[16385, 10], [10, 16385], [16384, 16384], [0, 10]]) {
    assert.equal(module._web_remix_picture(0, width, height), 0, `${width}x${height}`);
  }
});

test('the site offers its source: the project\'s source package, whole, and Debian\'s libimagequant it was built from', () => {
  const index = readFileSync(path.join(siteDir, 'source', 'index.html'), 'utf8');
  const links = [...index.matchAll(/href="([^"]+)"/g)].map((m) => m[1]);
  for (const link of links) assert.ok(existsSync(path.join(siteDir, 'source', link)), `${link} is linked but not there`);
  const ours = links.find((link) => /^intro-[\d.]+-source\.tar\.gz$/.test(link));
  assert.ok(ours, 'the project\'s source package is linked');
  assert.ok(links.some((link) => /^libimagequant_[\d.]+-[\d]+\.dsc$/.test(link)), 'libimagequant\'s .dsc is linked');
  assert.ok(links.some((link) => /^libimagequant_[\d.]+\.orig\.tar\.gz$/.test(link)), 'its upstream tarball is linked');
  // tar reads it; every file git tracks is in it, and nothing that a build or setup leaves.
  const listed = spawnSync('tar', ['tzf', path.join(siteDir, 'source', ours)], { encoding: 'utf8', maxBuffer: 64 << 20 });
  assert.equal(listed.status, 0, listed.stderr);
  const inside = new Set(listed.stdout.split('\n').map((line) => line.replace(/^[^/]+\//, '')));
  const tracked = spawnSync('git', ['ls-files'], { cwd: sourceDir, encoding: 'utf8', maxBuffer: 64 << 20 });
  if (tracked.status === 0) {
    for (const file of tracked.stdout.split('\n').filter(Boolean)) assert.ok(inside.has(file), `${file} is not in the source package`);
  }
  for (const entry of inside) assert.doesNotMatch(entry, /^(build[^/]*|\.deps|\.git)\/|node_modules/, `${entry} is in the source package`);
});

describe('"Make your own" in chromium', () => {
  let fixtures;
  let removeFixtures;
  let site;
  let browser;
  let pictures;
  const native = {};

  before(async () => {
    [fixtures, removeFixtures] = scratch();
    pictures = kPictures.map(({ width, height, seed }, i) => {
      const file = path.join(fixtures, `picture${i + 1}.png`);
      writeFileSync(file, pngBytes(width, height, photoLike(width, height, seed)));
      return file;
    });
    writeFileSync(path.join(fixtures, 'notes.txt'), 'not a picture\n');
    // The tool's own remix of the same files, with the page's first choices and with one changed.
    for (const [key, choice] of [['first', []], ['pad', ['--fit', 'pad']]]) {
      const out = path.join(fixtures, key);
      const made = tool('remix', ...pictures, '--out', out, ...choice);
      assert.equal(made.status, 0, made.stderr);
      native[key] = kNames.map((name) => readFileSync(path.join(out, name)));
    }
    const shot = tool('shot', '4', path.join(fixtures, 'shot-4.png'), '--raw', '--data', path.join(fixtures, 'first'));
    assert.equal(shot.status, 0, shot.stderr);
    site = await startSite(fixtures);
    browser = await startBrowser();
  });

  after(async () => {
    await browser?.close();
    site?.server.close();
    removeFixtures?.();
  });

  // Drops the files, as the browser gives them from the disk, on the page or on a slot (0 to 2).
  async function drop(page, files, slot = null) {
    await stashFiles(page, files);
    await page.evaluate((slot) => {
      const carried = new DataTransfer();
      for (const file of window.stashed) carried.items.add(file);
      const target = slot === null ? window : document.querySelectorAll('#remix .slot')[slot];
      target.dispatchEvent(new DragEvent('drop', { dataTransfer: carried, bubbles: true, cancelable: true }));
    }, slot);
  }

  const moduleSet = (page) => page.evaluate(() => window.introTest.remixSet());

  test('three pictures dropped on the page play at once; picture 1\'s hold is the tool\'s shot of its own remix', async () => {
    const { page, problems } = await openPage(browser, site.base, 'clock=virtual&test');
    assert.equal(await waitForEnd(page), 0);
    await drop(page, pictures);
    await page.waitForFunction(() => window.introTest.remixes === 1 && window.introTest.plays === 2 && window.introTest.ended);
    assert.equal(await page.evaluate(() => window.introTest.exitCode), 0);
    assert.match(await page.locator('#status').textContent(), /^The run has ended with exit code 0 \(the whole run played\), on your pictures\.$/);
    const set = await moduleSet(page);
    kNames.forEach((name, n) => assert.ok(Buffer.from(set[n]).equals(native.first[n]), `${name} differs from the tool's`));
    assert.deepEqual(problems, []);
    await page.close();

    const still = await openPage(browser, site.base, 'still=4&test');
    assert.equal(await waitForEnd(still.page), 0);
    await drop(still.page, pictures);
    await still.page.waitForFunction(() => window.introTest.remixes === 1 && window.introTest.plays === 2 && window.introTest.ended);
    await still.page.waitForFunction(() => window.introTest.firstFrameMs !== null);
    assert.equal(await canvasAgainstShot(still.page, 'shot-4.png'), 'same');
    assert.deepEqual(still.problems, []);
    await still.page.close();
  });

  test('the downloads hold the set\'s bytes, and a changed choice is redone and played at once', async () => {
    const { page, problems } = await openPage(browser, site.base, 'clock=virtual&test');
    assert.equal(await waitForEnd(page), 0);
    await page.click('#make');
    assert.equal(await page.evaluate(() => document.activeElement.className), 'slot-pick', 'the panel takes the focus');
    await drop(page, pictures, 0);
    await page.waitForFunction(() => window.introTest.remixes === 1 && window.introTest.ended && window.introTest.plays === 2);
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#remix-zip')]);
    const zip = path.join(fixtures, 'download.zip');
    await download.saveAs(zip);
    // Python's zipfile reads it: a reader that is not the one that wrote it.
    for (const [n, name] of kNames.entries()) {
      const read = spawnSync('python3', ['-c', 'import sys, zipfile; sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]))', zip, name]);
      assert.equal(read.status, 0, String(read.stderr));
      assert.ok(read.stdout.equals(native.first[n]), `${name} in the zip differs from the tool's`);
    }
    // As four files, one download each.
    const saved = [];
    page.on('download', (each) => saved.push(each));
    await page.click('#remix-four');
    for (let i = 0; i < 50 && saved.length < 4; ++i) await new Promise((resolve) => setTimeout(resolve, 100));
    assert.deepEqual(saved.map((each) => each.suggestedFilename()), kNames);
    for (const [n, each] of saved.entries()) {
      assert.ok(readFileSync(await each.path()).equals(native.first[n]), `the downloaded ${kNames[n]} differs from the tool's`);
    }
    await page.selectOption('#remix-fit', 'pad');
    await page.waitForFunction(() => window.introTest.remixes === 2 && window.introTest.ended && window.introTest.plays === 3);
    const set = await moduleSet(page);
    kNames.forEach((name, n) => assert.ok(Buffer.from(set[n]).equals(native.pad[n]), `${name} with --fit pad differs`));
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('the panel is reached from the keyboard, each control with a visible focus, and Enter picks a picture', async () => {
    const { page, problems } = await openPage(browser, site.base, 'clock=virtual&test', { width: 1280, height: 960 });
    const chooser = page.waitForEvent('filechooser');
    await waitForEnd(page);
    await page.focus('#make');
    await page.keyboard.press('Enter');
    assert.equal(await page.getAttribute('#make', 'aria-expanded'), 'true');
    // A choice changed with no picture given plays nothing new.
    await page.selectOption('#remix-order', 'radial');
    await page.waitForTimeout(300);
    assert.equal(await page.evaluate(() => window.introTest.plays), 1);
    await page.selectOption('#remix-order', 'brightness');
    await page.focus('#remix .slot-pick');
    const reached = [];
    for (let i = 0; i < 8; ++i) {
      reached.push(await page.evaluate(() => {
        const e = document.activeElement;
        const style = getComputedStyle(e);
        return { name: e.id || e.className || e.textContent, outline: `${style.outlineStyle} ${style.outlineWidth}` };
      }));
      await page.keyboard.press('Tab');
    }
    // The slots' Default buttons and the downloads wait for a picture; the strength is diffusion's.
    assert.deepEqual(reached.map((r) => r.name),
      ['slot-pick', 'slot-pick', 'slot-pick', 'remix-fit', 'remix-dither', 'remix-order', 'remix-strength', 'Source']);
    for (const r of reached) assert.match(r.outline, /^solid [2-9]/, `${r.name}: ${r.outline}`);
    await page.focus('#remix .slot-pick');
    await page.keyboard.press('Enter');
    await (await chooser).setFiles([pictures[0]]);
    await page.waitForFunction(() => window.introTest.remixes === 1 && window.introTest.plays === 2 && window.introTest.ended);
    assert.equal(await page.locator('#remix .slot-pick').first().textContent(), 'Title picture: picture1.png');
    // Its Default button takes it off again: the default set plays, as it was.
    await page.focus('#remix .slot-clear');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => window.introTest.plays === 3 && window.introTest.ended);
    const set = await moduleSet(page);
    kNames.forEach((name, n) => assert.ok(Buffer.from(set[n]).equals(readFileSync(path.join(dataDir, name))), `${name} is not the default's`));
    assert.equal(await page.locator('#remix .slot-pick').first().textContent(), 'Title picture: the default');
    assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Title picture: the default');
    // The source, a page the browser shows: its links are the files of the site's source/.
    await page.focus('#remix a');
    await Promise.all([page.waitForNavigation(), page.keyboard.press('Enter')]);
    assert.equal(await page.locator('h1').textContent(), 'The source of this site');
    assert.ok((await page.locator('a').count()) >= 4, 'the project\'s package and libimagequant\'s three files');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a JPEG is turned as its EXIF orientation says, as the tool turns it', async () => {
    // Stored 200 wide and 320 high, shown turned a quarter to the right (orientation 6): then
    // 320x200, which the remix takes pixel for pixel. Flat 40x40 blocks of four greys, none like
    // its turned self, decode the same in any JPEG decoder at quality 100 without subsampling.
    const [width, height] = [200, 320];
    const rgba = new Uint8Array(width * height * 4);
    for (let y = 0; y < height; ++y) {
      for (let x = 0; x < width; ++x) {
        const grey = [16, 96, 176, 240][(Math.floor(x / 40) * 3 + Math.floor(y / 40) * (1 + (x >= 120))) % 4];
        rgba.set([grey, grey, grey, 255], (y * width + x) * 4);
      }
    }
    const upright = path.join(fixtures, 'upright.png');
    const turned = path.join(fixtures, 'turned.jpg');
    writeFileSync(upright, pngBytes(width, height, rgba));
    const made = spawnSync('convert', [upright, '-quality', '100', '-sampling-factor', '1x1', '-orient', 'RightTop', turned]);
    assert.equal(made.status, 0, String(made.stderr));
    const out = path.join(fixtures, 'turned-set');
    const remixed = tool('remix', pictures[0], turned, '--out', out);
    assert.equal(remixed.status, 0, remixed.stderr);

    const { page, problems } = await openPage(browser, site.base, 'clock=virtual&test');
    assert.equal(await waitForEnd(page), 0);
    await drop(page, [pictures[0], turned]);
    await page.waitForFunction(() => window.introTest.remixes === 1 && window.introTest.ended && window.introTest.plays === 2);
    const set = await moduleSet(page);
    assert.match(await page.evaluate(() => window.introTest.remixReport), /^picture 2: 4 layers/m);
    kNames.forEach((name, n) => assert.ok(Buffer.from(set[n]).equals(readFileSync(path.join(out, name))), `${name} differs from the tool's`));
    assert.deepEqual(problems, []);
    await page.close();
  });

  // Seconds with nine decimals that intro-tool reads back as exactly these ticks.
  const seconds = (ticks) => {
    const ns = (BigInt(ticks) * 1000000000n + 125875000n - 1n) / 125875000n;
    return `${ns / 1000000000n}.${String(ns % 1000000000n).padStart(9, '0')}`;
  };
  // The page once the run of a new set stands, paused, at `at` (or at the map's picture) and its
  // screen there is drawn.
  async function landedAt(page, picture) {
    await page.waitForFunction((picture) => {
      const f = window.introTest.facts?.();
      const map = window.introTest.map?.();
      return f && f.playing && !f.replaying && f.paused && map?.pictures && f.time === map.pictures[picture];
    }, picture);
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    return page.evaluate(() => window.introTest.map());
  }
  function shotOf(set, ticks, name) {
    const made = tool('shot', seconds(ticks), path.join(fixtures, name), '--raw', '--data', path.join(fixtures, set));
    assert.equal(made.status, 0, made.stderr);
    return name;
  }

  test('with the study, a new set lands paused where the picture changed shows, as the tool\'s shot there; a seek shows another', async () => {
    const radial = tool('remix', ...pictures, '--out', path.join(fixtures, 'radial'), '--order', 'radial');
    assert.equal(radial.status, 0, radial.stderr);
    const { page, problems } = await openPage(browser, site.base, 'test');
    await page.waitForFunction(() => window.introTest.facts?.()?.playing);
    await page.keyboard.press(' ');
    await drop(page, pictures);
    await page.waitForFunction(() => window.introTest.remixes === 1 && window.introTest.plays === 2);
    // Three pictures from the title's slot on: the title's hold.
    let map = await landedAt(page, 0);
    assert.ok(map.pictures[0] > map.acts[0].start && map.pictures[0] < map.pictures[1] && map.pictures[1] < map.pictures[2] &&
      map.pictures[2] < map.acts[1].start, JSON.stringify(map));
    assert.equal(await canvasAgainstShot(page, shotOf('first', map.pictures[0], 'title-hold.png')), 'same');
    // The layers' order is the second picture's (and the third's): the second shows.
    await page.click('#make');
    await page.selectOption('#remix-order', 'radial');
    await page.waitForFunction(() => window.introTest.remixes === 2 && window.introTest.plays === 3);
    map = await landedAt(page, 1);
    assert.equal(await canvasAgainstShot(page, shotOf('radial', map.pictures[1], 'second-hold.png')), 'same');
    await page.evaluate((at) => window.introTest.seek(at), map.pictures[2]);
    await landedAt(page, 2);
    assert.equal(await canvasAgainstShot(page, shotOf('radial', map.pictures[2], 'third-hold.png')), 'same');
    // Played on from there, it is the new set that plays.
    await page.click('#pause');
    await page.waitForFunction(() => !window.introTest.facts().paused);
    assert.match(await page.locator('#status').textContent(), /on your pictures/);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a visitor who only watches fetches no part of the remix; opening "Make your own" fetches its module, a zip fflate', async () => {
    const { page, problems } = await openPage(browser, site.base, 'clock=virtual&test');
    const fetched = [];
    page.on('request', (request) => fetched.push(new URL(request.url()).pathname.replace(/^.*\//, '')));
    assert.equal(await waitForEnd(page), 0);
    await page.waitForFunction(() => window.introTest.firstFrameMs !== null);
    const remixFiles = (names) => names.filter((name) => /^(intro-remix\.(js|wasm)|fflate\.js)$/.test(name)).sort();
    // The page's own loads come before the listener, from the start, so its resources are asked too.
    const loaded = await page.evaluate(() => performance.getEntriesByType('resource').map((e) => new URL(e.name).pathname.replace(/^.*\//, '')));
    assert.deepEqual(remixFiles([...loaded, ...fetched]), [], 'before "Make your own" is used');
    await page.click('#make');
    await drop(page, [pictures[0]], 0);
    await page.waitForFunction(() => window.introTest.remixes === 1 && window.introTest.plays === 2 && window.introTest.ended);
    assert.deepEqual(remixFiles(fetched), ['intro-remix.js', 'intro-remix.wasm']);
    await Promise.all([page.waitForEvent('download'), page.click('#remix-zip')]);
    assert.deepEqual(remixFiles(fetched), ['fflate.js', 'intro-remix.js', 'intro-remix.wasm']);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a dropped non-image says so in the bar, and the run plays on as it was', async () => {
    const { page, problems } = await openPage(browser, site.base, 'clock=virtual&test');
    assert.equal(await waitForEnd(page), 0);
    await page.click('#make');
    await drop(page, [path.join(fixtures, 'notes.txt')], 1);
    await page.waitForFunction(() => /notes\.txt/.test(document.getElementById('status').textContent));
    assert.match(await page.locator('#status').textContent(),
      /^Your notes\.txt is not a picture this browser can read \(\w+\): the second picture stays the default\.$/);
    assert.equal(await page.evaluate(() => window.introTest.plays), 1, 'nothing else played');
    assert.deepEqual(problems, []);
    await page.close();
  });
});
