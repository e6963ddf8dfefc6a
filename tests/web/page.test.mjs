// The web page in a real browser: its canvas against intro-tool's shots, whole runs, the user's
// own data, the break key, playing again, and a page that the browser froze in mid-run.
import assert from 'node:assert/strict';
import { readFileSync, truncateSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { canvasAgainstShot, crc32, dataDir, openPage, scratch, stashFiles, startBrowser, startSite, tool, waitForEnd } from './support.mjs';

let fixtures;
let removeFixtures;
let site;
let browser;

before(async () => {
  [fixtures, removeFixtures] = scratch();
  site = await startSite(fixtures);
  browser = await startBrowser();
});

after(async () => {
  await browser?.close();
  site?.server.close();
  removeFixtures?.();
});

describe('the canvas', () => {
  // Holds, mid-fade, ramps and highlights, typed text, the flash, static, bars, blinds, the last line.
  const moments = ['1', '4', '20', '28.5', '34.02', '40', '80.5', '93', '98.3', '104'];
  for (const at of moments) {
    test(`at ${at} s shows intro-tool shot ${at} --raw exactly`, async () => {
      const name = `shot-${at}.png`;
      const shot = tool('shot', at, path.join(fixtures, name), '--raw', '--data', dataDir);
      assert.equal(shot.status, 0, shot.stderr);
      const { page, problems } = await openPage(browser, site.base, `still=${at}&test`);
      assert.equal(await waitForEnd(page), 0);
      await page.waitForFunction(() => window.introTest.firstFrameMs !== null);
      assert.equal(await canvasAgainstShot(page, name), 'same');
      assert.deepEqual(problems, []);
      await page.close();
    });
  }

  test('keeps 4:3 in black bars at any page size, and follows the page', async () => {
    const { page } = await openPage(browser, site.base, 'still=4&test', { width: 1000, height: 500 });
    await waitForEnd(page);
    const box = () => page.evaluate(() => {
      const c = document.getElementById('screen');
      const r = c.getBoundingClientRect();
      return { w: c.width, h: c.height, left: r.left, top: r.top };
    });
    assert.deepEqual(await box(), { w: 667, h: 500, left: 166, top: 0 });
    await page.setViewportSize({ width: 640, height: 900 });
    await page.waitForFunction(() => document.getElementById('screen').width === 640);
    assert.deepEqual(await box(), { w: 640, h: 480, left: 0, top: 210 });
    await page.close();
  });
});

describe('a run', () => {
  test('on the virtual clock ends with 0 and the text screen of the trace', async () => {
    const trace = tool('trace', '--data', dataDir);
    const [, crc, row, col] = trace.stdout.match(/^text ([0-9a-f]{8}) (\d+) (\d+)$/m);
    const { page } = await openPage(browser, site.base, 'clock=virtual&test');
    assert.equal(await waitForEnd(page), 0);
    const screen = await page.evaluate(() => window.introTest.screen());
    assert.equal(screen.mode, 0x03);
    assert.equal(crc32(screen.cells).toString(16).padStart(8, '0'), crc);
    assert.deepEqual([screen.cursorRow, screen.cursorCol], [Number(row), Number(col)]);
    await page.close();
  });

  test('of the user\'s own files, the rest from the default set, ends as the native run of them', async () => {
    const original = (name) => readFileSync(path.join(dataDir, name));
    const kDefaults = ['data.000', 'data.001', 'data.002', 'data.003'];
    const cases = [
      { what: 'the pictures alone', files: { 'data.001': original('data.001'), 'data.002': original('data.002'), 'data.003': original('data.003') },
        code: 0, note: /on your data\.001, data\.002 and data\.003 with data\.000 from the default set\.$/ },
      { what: 'one picture', files: { 'data.001': original('data.003') }, code: 0,
        note: /on your data\.001 with data\.000, data\.002 and data\.003 from the default set\.$/ },
      { what: 'a short palette', files: { 'data.000': original('data.000').subarray(0, 700) }, code: 100, note: /on your data\.000 with/ },
      // The native loader reads no further than the size it counts, which a size of 2 GiB or more
      // makes negative: the page reads only the slices the run asks for, not 3 GB.
      { what: 'a sparse 3 GB picture', files: { 'data.003': 3e9 }, code: 0, note: /on your data\.003 with/ },
    ];
    const { page } = await openPage(browser, site.base, 'clock=virtual&test');
    await waitForEnd(page);
    for (const c of cases) {
      // The files in a folder, with the default set's for the rest: the native trace of them is
      // what the page must show.
      const [dir, remove] = scratch();
      const [own, removeOwn] = scratch();
      for (const name of kDefaults) writeFileSync(path.join(dir, name), original(name));
      const picked = [];
      for (const [name, bytes] of Object.entries(c.files)) {
        for (const folder of [dir, own]) {
          if (typeof bytes === 'number') {
            writeFileSync(path.join(folder, name), '');
            truncateSync(path.join(folder, name), bytes);
          } else {
            writeFileSync(path.join(folder, name), bytes);
          }
        }
        picked.push(path.join(own, name));
      }
      const native = tool('trace', '--data', dir);
      remove();
      assert.equal(native.status, c.code, c.what);
      const message = native.stdout.match(/^Runtime error .*$/m)?.[0];

      const plays = await page.evaluate(() => window.introTest.plays);
      await page.setInputFiles('#files', picked);
      await page.waitForFunction((n) => window.introTest.plays > n && window.introTest.ended, plays);
      removeOwn();
      assert.equal(await page.evaluate(() => window.introTest.exitCode), c.code, c.what);
      assert.equal(await page.evaluate(() => window.introTest.stdout), message ? message + '\r\n' : '', c.what);
      assert.equal(await page.locator('#console').isVisible(), Boolean(message), c.what);
      const status = await page.locator('#status').textContent();
      assert.match(status, new RegExp(`exit code ${c.code}\\b`), c.what);
      assert.match(status, c.note, c.what);
      if (c.code === 0) {
        const [, crc] = native.stdout.match(/^text ([0-9a-f]{8}) /m);
        const screen = await page.evaluate(() => window.introTest.screen());
        assert.equal(crc32(screen.cells).toString(16).padStart(8, '0'), crc, c.what);
      }
    }
    await page.close();
  });

  test('says so when a file of the user\'s cannot be read, at the pick or in the run, and plays on', async () => {
    const [own, removeOwn] = scratch();
    const small = path.join(own, 'data.001');
    const large = path.join(own, 'data.002');
    writeFileSync(small, readFileSync(path.join(dataDir, 'data.001')));
    // Larger than the slice the pick reads first, so that the run reads more of it later.
    writeFileSync(large, Buffer.concat([readFileSync(path.join(dataDir, 'data.002')), Buffer.alloc(3 << 20, 0x11)]));
    const { page } = await openPage(browser, site.base, 'clock=virtual&test');
    assert.equal(await waitForEnd(page), 0);
    const before = await page.locator('#status').textContent();

    // Changed after it was picked: the browser refuses to read it (NotReadableError).
    await stashFiles(page, [small]);
    writeFileSync(small, Buffer.alloc(10, 1));
    await page.evaluate(() => window.introTest.useFiles(window.stashed));
    const status = await page.locator('#status').textContent();
    assert.match(status, /^Your data\.001 could not be read \(NotReadableError: .*\); still playing the default data set\.$/);
    assert.equal(await page.evaluate(() => window.introTest.plays), 1, 'nothing else played');
    assert.notEqual(status, before);

    // Read well at the pick, changed before the run reads the rest: the run ends as a read
    // error ends it natively, and the bar says which file and why.
    await stashFiles(page, [large]);
    await page.evaluate(() => window.introTest.useFiles(window.stashed));
    await page.waitForFunction(() => window.introTest.plays === 2 && window.introTest.ended);
    assert.equal(await page.evaluate(() => window.introTest.exitCode), 0);
    writeFileSync(large, Buffer.alloc(10, 1));
    await page.click('#again');
    await page.waitForFunction(() => window.introTest.plays === 3 && window.introTest.ended);
    assert.equal(await page.evaluate(() => window.introTest.exitCode), 154);
    assert.match(await page.evaluate(() => window.introTest.stdout), /^Runtime error 154 at [0-9A-F]{4}:[0-9A-F]{4}\.\r\n$/);
    assert.match(await page.locator('#status').textContent(),
      /exit code 154 \(runtime error 154: device error: data error\), on your data\.002 with .* Your data\.002 could not be read \(NotReadableError: /);
    removeOwn();
    await page.close();
  });

  test('of two picks in a row is the latest\'s, however long the first takes to read', async () => {
    const [own, removeOwn] = scratch();
    const [empty, removeEmpty] = scratch();
    const kNames = ['data.000', 'data.001', 'data.002', 'data.003'];
    // The first set: the default one with a 300 MB picture, which the run reads whole.
    for (const name of kNames) writeFileSync(path.join(own, name), readFileSync(path.join(dataDir, name)));
    truncateSync(path.join(own, 'data.001'), 300e6);
    for (const name of kNames) writeFileSync(path.join(empty, name), '');
    const { page } = await openPage(browser, site.base, 'clock=virtual&test');
    await waitForEnd(page);
    await stashFiles(page, kNames.map((name) => path.join(own, name)));
    await page.evaluate(() => (window.first = window.stashed));
    await stashFiles(page, kNames.map((name) => path.join(empty, name)));
    // The first set as it is, whose run reads on while the second applies, and as a slow disk
    // gives it, each slice a second late, so that it is still being read when the second comes.
    const delays = [0, 1000];
    for (const delay of delays) {
      const picks = await page.evaluate(() => window.introTest.plays);
      await page.evaluate((ms) => {
        const late = (file) => ({
          name: file.name,
          size: file.size,
          lastModified: file.lastModified,
          slice: (start, end) => ({ arrayBuffer: () => new Promise((r) => setTimeout(r, ms)).then(() => file.slice(start, end).arrayBuffer()) }),
        });
        window.introTest.useFiles(ms ? window.first.map(late) : window.first);
        window.introTest.useFiles(window.stashed);
      }, delay);
      // Four 0-byte files: the palette is short, runtime error 100.
      await page.waitForFunction((n) => window.introTest.plays > n && window.introTest.ended, picks);
      await page.waitForTimeout(delay + 500);
      assert.equal(await page.evaluate(() => window.introTest.exitCode), 100, `delay ${delay}`);
      assert.match(await page.evaluate(() => window.introTest.stdout), /^Runtime error 100 at [^\r]*\r\n$/);
      assert.match(await page.locator('#status').textContent(), /exit code 100 .*, on your data\.000, data\.001, data\.002 and data\.003\.$/);
    }
    removeOwn();
    removeEmpty();
    await page.close();
  });

  test('goes on after Ctrl+C and stops at the closing message with "^C" and 255', async () => {
    const { page } = await openPage(browser, site.base, 'speed=40&test');
    await page.waitForFunction(() => window.introTest.firstFrameMs !== null);
    await page.keyboard.press('Control+c');
    assert.equal(await waitForEnd(page), 255);
    const screen = await page.evaluate(() => window.introTest.screen());
    const row = (r) => String.fromCharCode(...screen.cells.filter((_, i) => i % 2 === 0).slice(r * 80, r * 80 + 80)).trimEnd();
    assert.equal(row(1), '^C');
    assert.equal(await page.evaluate(() => window.introTest.stdout), '');
    await page.close();
  });

  test('plays again from the start when asked, mid-run or after its end', async () => {
    const { page } = await openPage(browser, site.base, 'speed=40&test');
    await page.waitForTimeout(1000);
    const t0 = Date.now();
    await page.click('#again');
    assert.equal(await waitForEnd(page), 0);
    // A whole run at 40 times is 2.7 s: the second play started from the beginning.
    assert.ok(Date.now() - t0 > 2500, `${Date.now() - t0} ms`);
    assert.equal(await page.evaluate(() => window.introTest.plays), 2);
    const first = await page.evaluate(() => window.introTest.screen());
    await page.click('#again');
    await page.waitForFunction(() => window.introTest.plays === 3 && window.introTest.ended);
    assert.deepEqual(await page.evaluate(() => window.introTest.screen()), first, 'the same run again');
    await page.close();
  });

  test('held up by the browser, as a tab in the background is, ends on its schedule', async () => {
    const { page } = await openPage(browser, site.base, 'speed=10&test');
    await page.waitForTimeout(1500);
    // The page's own thread kept busy, so that its timers run at most once a second for four
    // seconds, as the browser runs those of a hidden tab, then not at all for three, as when it
    // freezes one.
    const hold = (ms) => page.evaluate((ms) => {
      const end = performance.now() + ms;
      while (performance.now() < end);
    }, ms);
    for (let i = 0; i < 4; ++i) await hold(950);
    await hold(3000);
    assert.equal(await waitForEnd(page), 0);
    const waits = await page.evaluate(() => ({ ...window.introTest.waits(), endedAt: window.introTest.endedAt }));
    // 107.115 s of waits and melt frames at ten times: the schedule ends 10.7115 s after it began.
    assert.ok(Math.abs(waits.end - waits.start - 10711.5) < 1, `${waits.end - waits.start} ms`);
    assert.ok(Math.max(...waits.lateness) > 2500, 'a wait was held up for seconds');
    assert.ok(waits.endedAt - waits.end < 50, `the run ended ${waits.endedAt - waits.end} ms after its schedule`);
    await page.close();
  });
});
