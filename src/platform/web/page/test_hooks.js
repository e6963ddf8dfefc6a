// For the page's tests and benchmark (?test): the run's state and the device as the page last
// drew it, in window.introTest.

export function createTestHooks() {
  const test = {
    ended: false,
    exitCode: null,
    stdout: '',
    plays: 0,
    firstFrameMs: null,
    endedAt: null,
    refused: null,
  };
  window.introTest = test;
  return {
    started() {
      test.ended = false;
      test.exitCode = null;
      test.stdout = '';
      test.plays += 1;
    },
    ended(code) {
      test.exitCode = code;
      test.endedAt = performance.now();
      test.ended = true;
    },
    stdout(text) {
      test.stdout += text;
    },
    refused(problems) {
      test.refused = problems;
    },
    // "Make your own": each remix's report and time, and the time from pictures given to their
    // set made (decoding included).
    remixed(report, ms) {
      test.remixes = (test.remixes || 0) + 1;
      test.remixReport = report;
      test.remixMs = ms;
    },
    picturesTaken(ms) {
      test.picturesMs = ms;
    },
    attach({ module, screen, useFiles, study, currentDir }) {
      Object.defineProperty(test, 'firstFrameMs', { get: screen.firstFrame });
      test.screen = () => {
        const heap = module.HEAPU8;
        const cells = module._web_screen_cells();
        const cursor = module._web_screen_cursor();
        return {
          mode: module._web_screen_mode(),
          pixels: Array.from(heap.subarray(module._web_screen_pixels(), module._web_screen_pixels() + 64000)),
          dac: Array.from(heap.subarray(module._web_screen_dac(), module._web_screen_dac() + 768)),
          cells: Array.from(heap.subarray(cells, cells + 4000)),
          cursorRow: cursor >> 8,
          cursorCol: cursor & 0xff,
        };
      };
      test.waits = () => {
        const count = module._web_wait_count();
        const at = module._web_wait_lateness() / 8;
        return {
          lateness: Array.from(module.HEAPF64.subarray(at, at + count)),
          start: module._web_schedule_start(),
          end: module._web_schedule_end(),
        };
      };
      // Files as a pick gives them, and the promise of their pick.
      test.useFiles = useFiles;
      // The current set's four files as the run reads them.
      test.remixSet = () => ['data.000', 'data.001', 'data.002', 'data.003'].map((name) => Array.from(module.FS.readFile(`${currentDir()}/${name}`)));
      // The study of a real-time run: where it stands, its map, the canvas's pictures, and the
      // waits of the next runs in the trace's words.
      test.facts = () => study?.facts() ?? null;
      test.seek = (ticks) => study?.seek(ticks);
      test.memory = () => Array.from(module.HEAPU8.subarray(module._web_video_memory(), module._web_video_memory() + 65536));
      test.map = () => study?.map() ?? null;
      test.frames = screen.frames;
      // The screen as the page draws it for a canvas of width x height, RGBA.
      // (A size other than the canvas's, so that it is drawn afresh; the canvas is redrawn at its
      // own size at the next frame.)
      test.drawn = (width, height) => {
        const at = module._web_frame(width, height, performance.now());
        screen.requestFrame();
        return at ? Array.from(module.HEAPU8.subarray(at, at + width * height * 4)) : null;
      };
      test.recordWaits = (on) => module._web_record_waits(on ? 1 : 0);
      test.recordedWaits = () => module.UTF8ToString(module._web_recorded_waits());
    },
  };
}
