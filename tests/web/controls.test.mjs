// The page's controls as people meet them: on a phone held upright, from the keyboard alone,
// the bar that must stay long enough to be read, and an address the page does not understand.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { dataDir, openPage, startBrowser, startSite, waitForEnd } from './support.mjs';

let site;
let browser;

before(async () => {
  site = await startSite();
  browser = await startBrowser();
});

after(async () => {
  await browser?.close();
  site?.server.close();
});

const box = (page, selector) => page.locator(selector).evaluate((e) => {
  const r = e.getBoundingClientRect();
  return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height };
});
const barHidden = (page) => page.evaluate(() => document.body.classList.contains('bar-hidden'));

describe('on a phone held upright (390x844)', () => {
  const phone = [{ width: 390, height: 844 }, { deviceScaleFactor: 3, hasTouch: true }];

  test('the bar stands below the picture, its message across the width and the buttons under it', async () => {
    const { page } = await openPage(browser, site.base, 'clock=virtual&test', ...phone);
    await waitForEnd(page);
    const picture = await box(page, '#screen');
    const bar = await box(page, '#bar');
    const status = await box(page, '#status');
    const lineHeight = await page.locator('#status').evaluate((e) => parseFloat(getComputedStyle(e).lineHeight));
    assert.ok(bar.top >= picture.bottom, `the bar (${bar.top}) covers the picture (to ${picture.bottom})`);
    assert.ok(status.width >= 0.9 * (bar.width - 24), `the message is ${status.width} px wide`);
    assert.ok(status.height <= 2 * lineHeight + 1, `the message takes ${status.height / lineHeight} lines`);
    for (const id of ['again', 'pick', 'fullscreen']) {
      const b = await box(page, `#${id}`);
      assert.ok(b.top >= status.bottom && b.right <= 390 && b.left >= 0, `#${id} at ${JSON.stringify(b)}`);
      // One line a button.
      assert.ok(b.height < 2.5 * lineHeight, `#${id} is ${b.height} px high`);
    }
    await page.close();
  });

  test('the closing screen is offered in larger text, wrapped at the width', async () => {
    const { page } = await openPage(browser, site.base, 'clock=virtual&test', ...phone);
    await waitForEnd(page);
    await page.locator('#larger').waitFor({ state: 'visible' });
    await page.click('#larger');
    assert.equal(await page.locator('#larger').getAttribute('aria-pressed'), 'true');
    const reading = await box(page, '#reading');
    assert.ok(reading.left >= 0 && reading.right <= 390, JSON.stringify(reading));
    // The first line of the message, row 3 of the screen, as the console font draws its "E" in
    // yellow: each of its dots a square of whole device pixels, a cell at least 8x16 page pixels.
    const got = await page.evaluate(async () => {
      const font = new Uint8Array(await (await fetch('font.bin')).arrayBuffer());
      const canvas = document.getElementById('reading');
      const columns = Math.round(canvas.getBoundingClientRect().width / 8);
      const scale = canvas.width / (columns * 8);
      const dots = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
      const problems = [];
      for (let y = 0; y < 16; ++y) {
        for (let x = 0; x < 8; ++x) {
          const lit = (font[0x45 * 16 + y] & (0x80 >> x)) !== 0;
          const at = (((3 * 16 + y) * scale) * canvas.width + x * scale) * 4;
          const yellow = dots[at] === 255 && dots[at + 1] === 255 && dots[at + 2] === 85;
          const black = dots[at] === 0 && dots[at + 1] === 0 && dots[at + 2] === 0;
          if (lit ? !yellow : !black) problems.push(`${x},${y}`);
        }
      }
      return { columns, scale, dpr: devicePixelRatio, problems };
    });
    assert.deepEqual(got.problems, []);
    assert.ok(Number.isInteger(got.scale) && got.scale / got.dpr >= 1, JSON.stringify(got));
    assert.ok(got.columns >= 40 && got.columns < 80, `${got.columns} columns`);
    assert.equal(await page.evaluate(() => document.getElementById('screen').style.visibility), 'hidden');
    await page.click('#larger');
    assert.equal(await page.locator('#reading').isVisible(), false);
    await page.close();
  });

  test('larger text is not offered where 80 columns are large enough', async () => {
    const { page } = await openPage(browser, site.base, 'clock=virtual&test', { width: 1280, height: 960 });
    await waitForEnd(page);
    await page.waitForFunction(() => window.introTest.firstFrameMs !== null);
    assert.equal(await page.locator('#larger').isVisible(), false);
    await page.close();
  });
});

describe('from the keyboard alone', () => {
  test('Tab reaches every control with a visible focus, and Enter works each', async () => {
    const { page } = await openPage(browser, site.base, 'clock=virtual&test', { width: 1280, height: 960 });
    // Asked for well before the key: the browser takes the chooser for the test only once told.
    const chooser = page.waitForEvent('filechooser');
    await waitForEnd(page);
    const reached = [];
    for (let i = 0; i < 4; ++i) {
      await page.keyboard.press('Tab');
      reached.push(await page.evaluate(() => {
        const e = document.activeElement;
        const style = getComputedStyle(e);
        return { id: e.id, outline: `${style.outlineStyle} ${style.outlineWidth}` };
      }));
    }
    assert.deepEqual(reached.map((r) => r.id), ['again', 'make', 'pick', 'fullscreen']);
    for (const r of reached) assert.match(r.outline, /^solid [2-9]/, `#${r.id}: ${r.outline}`);

    // Your own data: the file chooser opens, and the chosen file plays.
    await page.keyboard.press('Shift+Tab');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'pick');
    await page.keyboard.press('Enter');
    await (await chooser).setFiles([path.join(dataDir, 'data.001')]);
    await page.waitForFunction(() => window.introTest.plays === 2 && window.introTest.ended);
    assert.match(await page.locator('#status').textContent(), /on your data\.001 with/);

    // Run again, with the space bar.
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Shift+Tab');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'again');
    await page.keyboard.press(' ');
    await page.waitForFunction(() => window.introTest.plays === 3 && window.introTest.ended);
    await page.close();
  });
});

describe('the bar', () => {
  // About 14 s: the bar's own times, on the browser's clock.
  test('stays a few seconds after its message changes and while it has the focus, then fades', async () => {
    const { page } = await openPage(browser, site.base, 'test', { width: 1280, height: 960 });
    await page.waitForFunction(() => document.body.classList.contains('bar-hidden'), null, { timeout: 10000 });
    assert.equal(await page.locator('#bar').evaluate((e) => new Promise((r) => setTimeout(() => r(getComputedStyle(e).opacity), 600))), '0');

    await page.evaluate(() => window.introTest.useFiles([new File(['x'], 'notes.txt')]));
    assert.match(await page.locator('#status').textContent(), /^None of those is data\.000/);
    assert.equal(await barHidden(page), false);
    await page.waitForTimeout(4000);
    assert.equal(await barHidden(page), false, 'the message went before it could be read');

    await page.keyboard.press('Tab');
    await page.waitForTimeout(4000);
    assert.equal(await barHidden(page), false, 'the bar went while it had the focus');
    await page.evaluate(() => document.activeElement.blur());
    await page.waitForFunction(() => document.body.classList.contains('bar-hidden'), null, { timeout: 3000 });
    await page.close();
  });
});

describe('in a frame of another site', () => {
  test('the page plays, its policy letting the other site show it', async () => {
    // Another port is another origin: the page of "another site", served by a server of its
    // own, frames the intro's.
    const other = createServer((request, response) => {
      response.writeHead(200, { 'content-type': 'text/html' });
      response.end(`<!doctype html><iframe id="intro" width="640" height="480" src="${site.base}?still=4&test"></iframe>\n`);
    });
    await new Promise((resolve) => other.listen(0, '127.0.0.1', resolve));
    const page = await browser.newPage({ viewport: { width: 800, height: 600 } });
    try {
      await page.goto(`http://127.0.0.1:${other.address().port}/`);
      const frame = page.frameLocator('#intro');
      await frame.locator('#status').filter({ hasText: 'The screen at 4 s.' }).waitFor();
      const inner = page.frames().find((f) => f.url().startsWith(site.base));
      assert.equal(await inner.evaluate(() => window.introTest.exitCode), 0);
    } finally {
      await page.close();
      other.close();
    }
  });
});

describe('an address the page does not understand', () => {
  const cases = [
    { query: 'still=abc', said: /^The time in \?still=abc was not understood: give seconds/ },
    { query: 'still=', said: /^The time in \?still= was not understood/ },
    { query: 'still=1:2x', said: /^The time in \?still=1:2x was not understood/ },
    { query: 'still=0x10', said: /^The time in \?still=0x10 was not understood/ },
    { query: 'speed=fast', said: /^\?speed=fast was not understood: give a whole number from 1 to 1000\.$/ },
    { query: 'speed=0', said: /^\?speed=0 was not understood/ },
  ];
  for (const c of cases) {
    test(`?${c.query} is said, and nothing plays until asked`, async () => {
      const page = await browser.newPage({ viewport: { width: 800, height: 600 } });
      await page.goto(`${site.base}?${c.query}&clock=virtual&test`);
      await page.waitForFunction(() => window.introTest?.refused);
      assert.match(await page.locator('#status').textContent(), c.said);
      assert.equal(await page.evaluate(() => window.introTest.plays), 0);
      assert.equal(await page.locator('#again').textContent(), 'Play');
      await page.click('#again');
      assert.equal(await waitForEnd(page), 0);
      await page.close();
    });
  }

  test('while a time it understands is a still at that time', async () => {
    const { page } = await openPage(browser, site.base, 'still=1:20.5&test', { width: 800, height: 600 });
    assert.equal(await waitForEnd(page), 0);
    assert.equal(await page.locator('#status').textContent(), 'The screen at 80.5 s.');
    await page.close();
  });
});
