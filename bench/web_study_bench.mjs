// The study mode's figures in headless chromium: a seek's latency over 50 random targets and a
// step's, from the input (the command the timeline or a key gives) to the new picture on the
// canvas, and the replay alone.
//
//   node bench/web_study_bench.mjs [seed]      (after scripts/build-web.sh)
import { openPage, startBrowser, startSite } from '../tests/web/support.mjs';

const seed = Number(process.argv[2] || 1);

function summary(name, values) {
  const sorted = [...values].sort((a, b) => a - b);
  const median = sorted[Math.floor(sorted.length / 2)];
  console.log(`${name}: median ${median.toFixed(1)} ms, max ${sorted[sorted.length - 1].toFixed(1)} ms over ${values.length}`);
}

const site = await startSite();
const browser = await startBrowser();
try {
  const { page } = await openPage(browser, site.base, 'test#t=50', { width: 1280, height: 960 });
  await page.waitForFunction(() => window.introTest.facts()?.paused && !window.introTest.facts().replaying);
  const results = await page.evaluate(async (seed) => {
    const test = window.introTest;
    const end = test.facts().end;
    let state = seed;
    // A small LCG: the same targets for the same seed.
    const random = () => ((state = (state * 1103515245 + 12345) % 2147483648) / 2147483648);
    const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
    // From the command to the picture it shows: the replay (the run lands at once after the
    // page's turn), then the next display frame draws it; a target whose picture is the one
    // already shown draws nothing, and counts at the frame that would have.
    // Inputs come at any point of a display frame: each is given a random offset into one.
    async function measure(command) {
      await frame();
      await new Promise((resolve) => setTimeout(resolve, random() * 16));
      const before = test.frames().count;
      const t0 = performance.now();
      command();
      // The landing asks for a picture (the replay ends there), and the next display frame
      // brings the canvas up to date.
      for (let waited = 0; waited < 100; ++waited) {
        await frame();
        const frames = test.frames();
        if (test.facts().replaying || frames.requestedAtMs < t0 || frames.presentedAtMs < frames.requestedAtMs) continue;
        const replayed = frames.requestedAtMs - t0;
        return { shown: frames.presentedAtMs - t0, replayed, same: frames.count === before };
      }
      throw new Error('no picture after 100 display frames');
    }
    const seeks = [];
    for (let i = 0; i < 50; ++i) {
      const target = Math.floor(random() * end);
      seeks.push(await measure(() => test.seek(target)));
    }
    const key = (k) => () => window.dispatchEvent(new KeyboardEvent('keydown', { key: k }));
    await measure(() => test.seek(Math.floor(0.4 * end)));
    const steps = [];
    for (let i = 0; i < 25; ++i) steps.push(await measure(key('.')));
    for (let i = 0; i < 25; ++i) steps.push(await measure(key(']')));
    return { seeks, steps };
  }, seed);
  summary('seek, input to picture', results.seeks.map((r) => r.shown));
  summary('seek, the replay alone', results.seeks.map((r) => r.replayed));
  summary('step (. and ]), input to picture', results.steps.map((r) => r.shown));
  summary('step, the replay alone', results.steps.map((r) => r.replayed));
  console.log(`(${results.seeks.filter((r) => r.same).length} seeks and ${results.steps.filter((r) => r.same).length} steps showed the picture already there)`);
  await page.close();
} finally {
  await browser.close();
  site.server.close();
}
