// Studying the run in the page: links to a moment, steps, the program's waits, pauses that leave
// the run's timeline alone, the DAC panel, an embed that loops a span, and addresses it refuses.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { canvasAgainstShot, crc32, dataDir, openPage, scratch, sourceDir, startBrowser, startSite, tool } from './support.mjs';

const kTicksPerSecond = 125875000n;
const kTicksPerFrame = 1796000;

let fixtures;
let removeFixtures;
let site;
let browser;
let trace;

before(async () => {
  [fixtures, removeFixtures] = scratch();
  site = await startSite(fixtures);
  browser = await startBrowser();
  const run = tool('trace', '--data', dataDir);
  assert.equal(run.status, 0, run.stderr);
  trace = run.stdout.split('\n').filter((line) => line.startsWith('delay '));
});

after(async () => {
  await browser?.close();
  site?.server.close();
  removeFixtures?.();
});

// Seconds with nine decimals that intro-tool reads back as exactly these ticks.
function seconds(ticks) {
  const ns = (BigInt(ticks) * 1000000000n + kTicksPerSecond - 1n) / kTicksPerSecond;
  return `${ns / 1000000000n}.${String(ns % 1000000000n).padStart(9, '0')}`;
}

let shots = 0;
// intro-tool shot T --raw into the fixtures, by its name there.
function shot(at) {
  const name = `study-shot-${++shots}.png`;
  const made = tool('shot', at, path.join(fixtures, name), '--raw', '--data', dataDir);
  assert.equal(made.status, 0, made.stderr);
  return name;
}

// The page once its seek has landed and the canvas shows the screen there.
async function landed(page) {
  await page.waitForFunction(() => {
    const f = window.introTest.facts?.();
    return f && f.playing && !f.replaying;
  });
  // Two display frames: the landing's picture is drawn at the first.
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  return page.evaluate(() => window.introTest.facts());
}

// The text screen's 640x400 raw shot against the 1600x1200 canvas, 2.5 by 3 canvas pixels a dot:
// each dot against the canvas pixel that lies wholly inside it (horizontally, the one a quarter
// of a dot's width into it and after).
async function canvasAgainstTextShot(page, name) {
  return page.evaluate(async (url) => {
    const bitmap = await createImageBitmap(await (await fetch(url)).blob(), { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
    if (bitmap.width !== 640 || bitmap.height !== 400) return `the shot is ${bitmap.width}x${bitmap.height}`;
    const shot = new OffscreenCanvas(640, 400).getContext('2d');
    shot.drawImage(bitmap, 0, 0);
    const want = shot.getImageData(0, 0, 640, 400).data;
    const canvas = document.getElementById('screen');
    if (canvas.width !== 1600 || canvas.height !== 1200) return `the canvas is ${canvas.width}x${canvas.height}`;
    const got = canvas.getContext('2d').getImageData(0, 0, 1600, 1200).data;
    for (let y = 0; y < 400; ++y) {
      for (let x = 0; x < 640; ++x) {
        const w = (y * 640 + x) * 4;
        const g = ((y * 3 + 1) * 1600 + Math.floor(x * 2.5 + 1.25)) * 4;
        for (let c = 0; c < 3; ++c) {
          if (got[g + c] !== want[w + c]) return `dot ${x},${y} is ${got.slice(g, g + 3)}, the shot ${want.slice(w, w + 3)}`;
        }
      }
    }
    return 'same';
  }, `/fixtures/${name}`);
}

// The CRC-32s of display memory and of the DAC as the trace writes them.
async function memoryCrcs(page) {
  const { memory, dac } = await page.evaluate(() => ({ memory: window.introTest.memory(), dac: window.introTest.screen().dac }));
  const hex = (bytes) => crc32(bytes).toString(16).padStart(8, '0');
  return { memory: hex(memory), dac: hex(dac) };
}

describe('a link to a moment', () => {
  // Mid-fade, typed text, static, and the m:ss.mmm form of a moment of the finale.
  const moments = [['4', '4'], ['28.5', '28.5'], ['80.5', '80.5'], ['1:23.500', '83.5']];
  for (const [given, at] of moments) {
    test(`#t=${given} lands paused on intro-tool shot ${at} --raw`, async () => {
      const name = shot(at);
      const { page, problems } = await openPage(browser, site.base, `test#t=${given}`);
      const facts = await landed(page);
      assert.equal(facts.paused, true);
      assert.equal(facts.time, Number(BigInt(Math.round(Number(at) * 1000)) * 125875n));
      assert.equal(await canvasAgainstShot(page, name), 'same');
      assert.deepEqual(problems, []);
      await page.close();
    });
  }

  // The closing screen comes as the program ends, at no whole millisecond: a link past it
  // lands there, its cursor and blinking as the shot at that tick draws them.
  test('#t=1:47.5 lands on the closing screen, as intro-tool shot draws it at the run\'s end', async () => {
    const { page, problems } = await openPage(browser, site.base, 'test#t=1:47.5');
    const facts = await landed(page);
    assert.equal(facts.time, facts.end);
    assert.equal(facts.act, 'end');
    assert.equal(await page.evaluate(() => window.introTest.screen().mode), 3);
    assert.equal(await canvasAgainstTextShot(page, shot(seconds(facts.end))), 'same');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('#f= lands on that display frame; paused, three frames forward and two back each show their shot', async () => {
    const { page, problems } = await openPage(browser, site.base, 'test#f=2003');
    let facts = await landed(page);
    assert.equal(facts.time, 2003 * kTicksPerFrame);
    assert.equal(await canvasAgainstShot(page, shot(seconds(2003 * kTicksPerFrame))), 'same');
    // From a moment between frames, as a seek leaves it, the steps go to whole frames.
    await page.evaluate(() => window.introTest.seek(2003 * 1796000 + 700000));
    await landed(page);
    const frames = [];
    for (const [key, frame] of [['.', 2004], ['.', 2005], ['.', 2006], [',', 2005], [',', 2004]]) {
      await page.keyboard.press(key);
      facts = await landed(page);
      frames.push(facts.frame);
      assert.equal(facts.time, frame * kTicksPerFrame, `after ${key}`);
      assert.equal(facts.paused, true);
      assert.equal(await canvasAgainstShot(page, shot(seconds(frame * kTicksPerFrame))), 'same', `frame ${frame}`);
    }
    assert.deepEqual(frames, [2004, 2005, 2006, 2005, 2004]);
    assert.deepEqual(problems, []);
    await page.close();
  });
});

test('[ and ] land on the waits the trace lists, with its display memory and DAC there', async () => {
  const { page } = await openPage(browser, site.base, 'test#t=28.5');
  const start = await landed(page);
  // The steps go by the program's waits: 28.5 s stands inside wait N, so ] goes to N + 1.
  const steps = [[']', start.wait + 1], [']', start.wait + 2], [']', start.wait + 3], ['[', start.wait + 2], ['[', start.wait + 1]];
  for (const [key, wait] of steps) {
    await page.keyboard.press(key);
    const facts = await landed(page);
    assert.equal(facts.wait, wait, `after ${key}`);
    const [, n, , ms, memory, dac] = trace[wait - 1].split(' ');
    assert.equal(Number(n), wait);
    assert.equal(facts.waitMs, Number(ms));
    assert.deepEqual(await memoryCrcs(page), { memory, dac }, `wait ${wait}`);
  }
  // And the closing wait's start is as far as ] goes: past the last one is the run's end.
  await page.keyboard.press('End');
  const end = await landed(page);
  assert.equal(end.act, 'end');
  assert.equal(end.wait, trace.length);
  await page.waitForFunction(() => /reached its end: seek back/.test(document.getElementById('status').textContent));
  await page.close();
});

test('the keys move by their seconds and speeds, and L\'s link lands on the same tick', async () => {
  const { page, problems } = await openPage(browser, site.base, 'test#t=28.5');
  const at = 28.5 * 125875000;
  await landed(page);
  const moves = [['ArrowRight', at + 125875000], ['Shift+ArrowRight', at + 11 * 125875000], ['ArrowLeft', at + 10 * 125875000],
    ['Shift+ArrowLeft', at], ['Home', 0]];
  for (const [key, time] of moves) {
    await page.keyboard.press(key);
    assert.equal((await landed(page)).time, time, key);
  }
  // A moment typed into the address of the open page is a seek there.
  await page.evaluate(() => (location.hash = '#t=40'));
  await page.waitForFunction(() => window.introTest.facts().time === 40 * 125875000);
  assert.equal((await landed(page)).paused, true);
  const speeds = [];
  for (const key of ['-', '-', '-', '+', '+', '+', '+', '+', '+']) {
    await page.keyboard.press(key);
    speeds.push((await page.evaluate(() => window.introTest.facts())).speed);
  }
  assert.deepEqual(speeds, [1, 0, 0, 1, 2, 3, 4, 4, 4]);
  assert.match(await page.locator('#status').textContent(), /^Speed 4×/);
  await page.keyboard.press('?');
  assert.match(await page.locator('#keys-help').innerText(), /Space\s+pause and resume/);
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('#keys-help').isVisible(), false);
  // A moment between whole milliseconds: the link names it so that it reads back to its tick.
  await page.evaluate(() => window.introTest.seek(28.5 * 125875000 + 12345));
  const here = await landed(page);
  await page.keyboard.press('l');
  await page.waitForFunction(() => /link of this moment/.test(document.getElementById('status').textContent));
  const link = await page.evaluate(() => location.href);
  assert.match(link, /#t=28\.500098074$/);
  const { page: again } = await openPage(browser, site.base, link.split('?')[1]);
  assert.equal((await landed(again)).time, here.time);
  assert.deepEqual(problems, []);
  await again.close();
  await page.close();
});

test('a drag along the timeline seeks as it goes, the picture following, and the run plays on after', async () => {
  const { page, problems } = await openPage(browser, site.base, 'test#t=10&play');
  await landed(page);
  const box = await page.locator('#timeline .track').boundingBox();
  const y = box.y + box.height / 2;
  await page.mouse.move(box.x + box.width * 0.2, y);
  await page.mouse.down();
  for (const fraction of [0.35, 0.6]) {
    await page.mouse.move(box.x + box.width * fraction, y, { steps: 4 });
    // Paused for the comparison only: the drag itself leaves the run playing.
    await page.waitForFunction((f) => {
      const facts = window.introTest.facts();
      return !facts.replaying && Math.abs(facts.time / facts.end - f) < 0.01;
    }, fraction);
    await page.keyboard.press(' ');
    const facts = await landed(page);
    assert.equal(await canvasAgainstShot(page, shot(seconds(facts.time))), 'same', `dragged to ${fraction}`);
    await page.keyboard.press(' ');
  }
  await page.mouse.up();
  const from = (await page.evaluate(() => window.introTest.facts())).time;
  await page.waitForTimeout(500);
  const facts = await page.evaluate(() => window.introTest.facts());
  assert.equal(facts.paused, false);
  assert.ok(facts.time > from, 'the run plays on');
  assert.deepEqual(problems, []);
  await page.close();
});

test('a thumbnail is the screen at the moment hovered, and making it leaves the run alone', async () => {
  const { page, problems } = await openPage(browser, site.base, 'test#t=20');
  const before = await landed(page);
  const box = await page.locator('#timeline').boundingBox();
  for (const fraction of [0.3, 0.72]) {
    await page.mouse.move(box.x + box.width * fraction, box.y + box.height / 2);
    await page.waitForFunction(() => document.querySelector('#timeline .thumb')?.dataset.ticks, null, { timeout: 10000 });
    await page.waitForFunction((f) => Number(document.querySelector('#timeline .thumb').dataset.ticks) > f * window.introTest.facts().end - 1e9, fraction);
    const thumb = await page.evaluate(() => {
      const c = document.querySelector('#timeline .thumb canvas');
      return { ticks: Number(c.parentElement.dataset.ticks), pixels: Array.from(c.getContext('2d').getImageData(0, 0, c.width, c.height).data) };
    });
    // The run in progress is where it was, its screen unchanged.
    const still = await page.evaluate(() => window.introTest.facts());
    assert.equal(still.time, before.time);
    assert.equal(still.paused, true);
    // The run itself taken there draws the same picture at the thumbnail's size.
    await page.evaluate((t) => window.introTest.seek(t), thumb.ticks);
    await landed(page);
    const drawn = await page.evaluate(() => window.introTest.drawn(160, 120));
    assert.ok(drawn && drawn.every((b, i) => b === thumb.pixels[i]), `the thumbnail at ${thumb.ticks} differs`);
    await page.evaluate((t) => window.introTest.seek(t), before.time);
    await landed(page);
    await page.mouse.move(0, 0);
  }
  assert.deepEqual(problems, []);
  await page.close();
});

test('a run paused and resumed five times makes the golden trace\'s waits', async () => {
  const { page, problems } = await openPage(browser, site.base, 'speed=10&test');
  await page.evaluate(() => window.introTest.recordWaits(true));
  // Played again so that the whole run is noted.
  await page.click('#again');
  await page.waitForFunction(() => window.introTest.plays === 2 && window.introTest.facts()?.playing);
  // The keys go to the page, not to the button just clicked.
  await page.evaluate(() => document.activeElement.blur());
  for (let i = 0; i < 5; ++i) {
    await page.waitForTimeout(700 + 300 * i);
    await page.keyboard.press(' ');
    assert.equal((await page.evaluate(() => window.introTest.facts())).paused, true);
    await page.waitForTimeout(400);
    await page.click('#pause');
    assert.equal((await page.evaluate(() => window.introTest.facts())).paused, false);
  }
  await page.waitForFunction(() => window.introTest.facts()?.ended, null, { timeout: 30000 });
  const waits = (await page.evaluate(() => window.introTest.recordedWaits())).split('\n').filter(Boolean);
  // The golden traces of the three acts, which hold every wait.
  const golden = ['picture', 'greetings', 'finale']
    .flatMap((act) => readFileSync(path.join(sourceDir, 'tests', 'golden', `${act}.trace`), 'latin1').split('\n'))
    .filter((line) => line.startsWith('delay '));
  assert.equal(waits.length, golden.length);
  const first = waits.findIndex((line, i) => line !== golden[i]);
  assert.equal(first, -1, `wait ${first + 1}: ${waits[first]}, the golden trace ${golden[first]}`);
  assert.deepEqual(problems, []);
  await page.close();
});

test('the panel\'s swatches are the DAC of the trace at that moment; a pixel, display memory and a swatch\'s pixels', async () => {
  for (const at of ['4', '34.02']) {
    const { page } = await openPage(browser, site.base, `test#t=${at}`);
    const facts = await landed(page);
    await page.keyboard.press('i');
    await page.locator('#panel').waitFor({ state: 'visible' });
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(resolve)));
    // Each swatch's middle, back to the DAC's six bits (the 8-bit colours are 63 of 255 apart).
    const levels = await page.evaluate(() => {
      const c = document.querySelector('#panel .swatches');
      const size = c.width / 16;
      const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      const out = [];
      for (let i = 0; i < 256; ++i) {
        const at = ((Math.floor(i / 16) * size + size / 2) * c.width + (i % 16) * size + size / 2) * 4;
        for (let k = 0; k < 3; ++k) out.push(Math.round((d[at + k] * 63) / 255));
      }
      return out;
    });
    const [, , , , , dac] = trace[facts.wait - 1].split(' ');
    assert.equal(crc32(levels).toString(16).padStart(8, '0'), dac, `at ${at} s`);
    // The pixel under the pointer, in the picture's own 320x200.
    const box = await page.locator('#screen').boundingBox();
    await page.mouse.move(box.x + (101.5 * box.width) / 320, box.y + (57.5 * box.height) / 200);
    const screen = await page.evaluate(() => window.introTest.screen());
    const index = screen.pixels[57 * 320 + 101];
    const rgb = screen.dac.slice(index * 3, index * 3 + 3).join(', ');
    assert.equal(await page.locator('#panel .info').textContent(), `x 101, y 57: colour ${index}, DAC ${rgb}`);
    // Display memory: every byte, the 1,536 past the screen among them, in its DAC colour.
    const memory = await page.evaluate(() => {
      const c = document.querySelector('#panel .memory');
      return { width: c.width, height: c.height, rgba: Array.from(c.getContext('2d').getImageData(0, 0, c.width, c.height).data) };
    });
    assert.deepEqual([memory.width, memory.height], [320, 205]);
    const bytes = await page.evaluate(() => window.introTest.memory());
    const eight = (level) => Math.floor((level * 255 + 31) / 63);
    const wrong = bytes.findIndex((b, i) => [0, 1, 2].some((k) => memory.rgba[i * 4 + k] !== eight(screen.dac[b * 3 + k])));
    assert.equal(wrong, -1, `display memory's byte ${wrong}`);
    // A swatch hovered lights every pixel of its index on the picture, and only those.
    const sw = await page.locator('#panel .swatches').boundingBox();
    await page.mouse.move(sw.x + ((index % 16) + 0.5) * (sw.width / 16), sw.y + (Math.floor(index / 16) + 0.5) * (sw.height / 16));
    await page.locator('#highlight').waitFor({ state: 'visible' });
    const lit = await page.evaluate(() => {
      const c = document.getElementById('highlight');
      const d = c.getContext('2d').getImageData(0, 0, 320, 200).data;
      return Array.from({ length: 64000 }, (_, i) => d[i * 4 + 3] === 255);
    });
    assert.ok(lit.every((on, i) => on === (screen.pixels[i] === index)), `the pixels of colour ${index}`);
    assert.ok(lit.some(Boolean));
    await page.close();
  }
});

test('an embed on another site loops its span, and offers fullscreen only where its embedder allows it', async () => {
  // The embedding page comes from another origin, as an embedder's own site would.
  const html = `<!doctype html><title>embed</title>
<iframe id="loop" src="${site.base}?test#from=20&to=21.5&loop" width="640" height="480" allow="fullscreen"></iframe>
<iframe id="plain" src="${site.base}?test#t=20" width="320" height="240"></iframe>`;
  const embedder = createServer((request, response) => response.end(html));
  await new Promise((resolve) => embedder.listen(0, '127.0.0.1', resolve));
  const page = await browser.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  try {
    await page.goto(`http://127.0.0.1:${embedder.address().port}/`);
    const frameAt = async (part) => {
      for (let i = 0; i < 200; ++i) {
        const found = page.frames().find((f) => f.url().includes(part));
        if (found) return found;
        await page.waitForTimeout(50);
      }
      throw new Error(`no frame at ${part}`);
    };
    const loop = await frameAt('loop');
    const plain = await frameAt('t=20');
    await loop.waitForFunction(() => window.introTest?.facts?.()?.playing);
    const seen = [];
    for (let i = 0; i < 40; ++i) {
      seen.push((await loop.evaluate(() => window.introTest.facts())).time / 125875000);
      await page.waitForTimeout(100);
    }
    assert.ok(seen.every((t) => t >= 20 && t < 21.6), `outside the span: ${seen.filter((t) => t < 20 || t >= 21.6)}`);
    const wraps = seen.filter((t, i) => i > 0 && t < seen[i - 1]).length;
    assert.ok(wraps >= 2, `the span looped ${wraps} times in 4 s`);
    assert.equal(await loop.evaluate(() => window.introTest.facts().paused), false);
    await plain.waitForFunction(() => window.introTest?.facts?.()?.playing);
    assert.equal(await loop.locator('#fullscreen').isVisible(), true);
    assert.equal(await plain.locator('#fullscreen').isVisible(), false);
    assert.deepEqual(problems, []);
  } finally {
    await page.close();
    embedder.close();
  }
});

describe('an address the page cannot take as it is', () => {
  const cases = [
    ['t=500', /#t=8:20\.000 is past the run's end at 1:47\.\d{3}: the closing screen is shown/, (f) => f.act === 'end' && f.paused],
    ['t=-3', /#t before the start: the run's start is shown/, (f) => f.time === 0 && f.paused],
    ['t=abc', /#t=abc was not understood and is ignored/, (f) => !f.paused && !f.studied],
    ['f=12x', /#f=12x was not understood and is ignored/, (f) => !f.paused && !f.studied],
  ];
  for (const [hash, message, where] of cases) {
    test(`#${hash} says so in the bar and plays on from where it can`, async () => {
      const { page, problems } = await openPage(browser, site.base, `test#${hash}`);
      const facts = await landed(page);
      assert.ok(where(facts), JSON.stringify(facts));
      assert.match(await page.locator('#status').textContent(), message);
      assert.deepEqual(problems, []);
      await page.close();
    });
  }
});
