// The page's "Make your own": the remix in the page's module against intro-tool remix, in node
// and in Debian's chromium.
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { test } from 'node:test';

import { dataDir, photoLike, pngBytes, scratch, tool, webBuild } from './support.mjs';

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

// The page's module, as the page has it, in node: its file system holds the default set in
// /data, as the page puts it there.
async function loadModule() {
  const require = createRequire(import.meta.url);
  // Node's own fetch cannot load a local .wasm; emscripten's loader reads the file instead.
  const saved = globalThis.fetch;
  globalThis.fetch = undefined;
  try {
    const create = require(path.join(webBuild, 'intro.js'));
    const module = await create({ pageFrameReady() {}, pageStdout() {} });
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
