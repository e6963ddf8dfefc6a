// The WebAssembly build of intro-tool trace, run in node, against the native one: byte for byte.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { dataDir, scratch, tool, webBuild } from './support.mjs';

function webTool(...args) {
  // Node's own fetch cannot load a local .wasm; emscripten's loader reads the file instead.
  const result = spawnSync(process.execPath, ['--no-experimental-fetch', path.join(webBuild, 'intro-tool.js'), ...args], {
    encoding: 'latin1',
    maxBuffer: 64 << 20,
  });
  if (result.error) throw result.error;
  return result;
}

test('the web build traces the default data set as the native build does', () => {
  for (const args of [['trace', '--data', dataDir], ['trace', '--data', dataDir, '--acts', '--break-at', '50000']]) {
    const native = tool(...args);
    const web = webTool(...args);
    assert.equal(native.status, web.status, args.join(' '));
    assert.ok(native.stdout.length > 100000, 'a whole trace');
    assert.ok(native.stdout === web.stdout, `${args.join(' ')}: the traces differ`);
  }
});

test('and an adversarial data set: a picture cut short, one past the end, a short palette', () => {
  const [dir, remove] = scratch();
  try {
    const original = (name) => readFileSync(path.join(dataDir, name));
    // Pictures that end inside a run and that run past the screen, then a palette of 700 bytes.
    writeFileSync(path.join(dir, 'data.001'), original('data.001').subarray(0, 1001));
    writeFileSync(path.join(dir, 'data.002'), Buffer.concat([original('data.002'), Buffer.from([0xfe, 0xff, 0xff, 0x30, 7])]));
    writeFileSync(path.join(dir, 'data.003'), Buffer.from([0xfe]));
    for (const palette of [original('data.000'), original('data.000').subarray(0, 700)]) {
      writeFileSync(path.join(dir, 'data.000'), palette);
      const native = tool('trace', '--data', dir);
      const web = webTool('trace', '--data', dir);
      assert.equal(web.status, native.status);
      assert.ok(native.stdout === web.stdout, `palette of ${palette.length} bytes: the traces differ`);
    }
    const missing = webTool('trace', '--data', path.join(dir, 'nowhere'));
    assert.equal(missing.status, 1);
    assert.match(missing.stderr, /^intro-tool trace: cannot open data directory '.*nowhere': No such file or directory\n$/);
  } finally {
    remove();
  }
});
