// The page around the intro's module: loading, the canvas, the controls, the user's own files.
'use strict';

(() => {
  const params = new URLSearchParams(location.search);
  // Test hooks: ?clock=virtual plays the whole run at once, ?still=T stops at the screen of
  // time T (seconds, or minutes and seconds), ?speed=N plays N times faster, and ?test puts the
  // screen and the exit code where scripts can read them (window.introTest).
  const stillMs = params.has('still') ? parseTime(params.get('still')) : null;
  const timing = stillMs !== null ? 2 : params.get('clock') === 'virtual' ? 1 : 0;
  const speed = Math.max(1, Math.min(1000, Math.floor(Number(params.get('speed'))) || 1));
  const testing = params.has('test');

  const kDataFiles = ['data.000', 'data.001', 'data.002', 'data.003'];
  const kGraphicsMode = 0x13;
  const kStoppedByPage = -1;
  const kCellWidth = 8;
  const kCellHeight = 16;

  const screen = document.getElementById('screen');
  const context = screen.getContext('2d', { alpha: false });
  const consoleCanvas = document.getElementById('console');
  const status = document.getElementById('status');
  const again = document.getElementById('again');
  const drop = document.getElementById('drop');

  const test = testing ? (window.introTest = { ended: false, exitCode: null, stdout: '', plays: 0, firstFrameMs: null }) : null;

  let module = null;
  let font = null; // 4,096 bytes: code page 437, sixteen rows a character
  let dataDir = '/data';
  let dataNote = '';
  let userSets = 0;
  let running = false;
  let playWanted = false;
  let framePending = false;
  let stdoutText = '';

  function parseTime(text) {
    const parts = String(text).split(':').map(Number);
    if (parts.length > 3 || parts.some((p) => !Number.isFinite(p) || p < 0)) return 0;
    return parts.reduce((total, p) => total * 60 + p, 0) * 1000;
  }

  function setStatus(text) {
    status.textContent = text;
  }

  // The same fit as the window's: the largest 4:3 area in the page, in device pixels, so that
  // the canvas is drawn one dot a device pixel and the browser scales nothing.
  function layout() {
    const dpr = window.devicePixelRatio || 1;
    const width = Math.max(1, Math.round(window.innerWidth * dpr));
    const height = Math.max(1, Math.round(window.innerHeight * dpr));
    let w = width;
    let h = Math.floor((width * 3 + 2) / 4);
    if (h > height) {
      h = height;
      w = Math.min(width, Math.floor((height * 4 + 1) / 3));
    }
    if (screen.width !== w || screen.height !== h) {
      screen.width = w;
      screen.height = h;
    }
    const left = Math.floor((width - w) / 2) / dpr;
    const top = Math.floor((height - h) / 2) / dpr;
    Object.assign(screen.style, { left: `${left}px`, top: `${top}px`, width: `${w / dpr}px`, height: `${h / dpr}px` });
    Object.assign(consoleCanvas.style, {
      left: `${left}px`,
      top: `${top}px`,
      width: `${w / dpr}px`,
      height: `${((w / dpr) * consoleCanvas.height) / consoleCanvas.width}px`,
    });
    requestFrame();
  }

  // Called by the run before each of its waits, and by the page: the canvas is drawn at the
  // next display frame, at most once a frame, from the device as it stands then.
  function requestFrame() {
    if (framePending || !module) return;
    framePending = true;
    requestAnimationFrame(present);
  }

  function present(now) {
    framePending = false;
    const w = screen.width;
    const h = screen.height;
    const pointer = module._web_frame(w, h, now);
    if (pointer) {
      const pixels = new Uint8ClampedArray(module.HEAPU8.buffer, pointer, w * h * 4);
      context.putImageData(new ImageData(pixels, w, h), 0, 0);
      if (test && test.firstFrameMs === null) test.firstFrameMs = performance.now();
    }
    // The text screen's cursor and blinking characters change by themselves.
    if (module._web_screen_mode() !== kGraphicsMode) requestFrame();
  }

  // What the program writes to standard output (its runtime error message), as the screen
  // would show it: the console font, light grey on black, from the top line.
  function showStdout(text) {
    stdoutText += text;
    if (test) test.stdout += text;
    const lines = stdoutText.split('\n').map((line) => line.replace(/\r$/, ''));
    if (lines[lines.length - 1] === '') lines.pop();
    drawConsole(lines);
  }

  function drawConsole(lines) {
    if (lines.length === 0 || !font) {
      consoleCanvas.hidden = true;
      return;
    }
    consoleCanvas.width = 80 * kCellWidth;
    consoleCanvas.height = lines.length * kCellHeight;
    const c = consoleCanvas.getContext('2d');
    const image = c.createImageData(consoleCanvas.width, consoleCanvas.height);
    const d = image.data;
    for (let i = 0; i < d.length; i += 4) d[i + 3] = 255;
    lines.forEach((line, row) => {
      for (let col = 0; col < Math.min(80, line.length); ++col) {
        const ch = line.charCodeAt(col) & 0xff;
        for (let y = 0; y < kCellHeight; ++y) {
          const bits = font[ch * kCellHeight + y];
          for (let x = 0; x < kCellWidth; ++x) {
            if (!(bits & (0x80 >> x))) continue;
            const at = ((row * kCellHeight + y) * consoleCanvas.width + col * kCellWidth + x) * 4;
            d[at] = d[at + 1] = d[at + 2] = 170;
          }
        }
      }
    });
    c.putImageData(image, 0, 0);
    consoleCanvas.hidden = false;
    layout();
  }

  function explain(code) {
    if (code === 0) return 'the whole run played';
    if (code === 255) return 'ended by the break key';
    const causes = { 2: 'file not found', 3: 'path not found', 4: 'too many open files', 5: 'access denied', 100: 'a file too short' };
    return `runtime error ${code}` + (causes[code] ? `: ${causes[code]}` : '');
  }

  async function play() {
    running = true;
    playWanted = false;
    stdoutText = '';
    drawConsole([]);
    document.body.classList.remove('ended');
    again.textContent = timing === 0 ? 'Play again' : 'Run again';
    again.hidden = timing !== 0;
    setStatus(`${timing === 2 ? 'A still' : timing === 1 ? 'A run on the virtual clock' : 'Playing'}${dataNote}`);
    if (test) {
      test.ended = false;
      test.exitCode = null;
      test.stdout = '';
      test.plays += 1;
    }
    const code = await module.ccall('web_play', 'number', ['number', 'number', 'number', 'string'],
      [timing, speed, stillMs || 0, dataDir], { async: true });
    running = false;
    if (code === kStoppedByPage || playWanted) {
      play();
      return;
    }
    document.body.classList.add('ended');
    again.hidden = timing === 2;
    setStatus(timing === 2 ? `The screen at ${stillMs / 1000} s${dataNote}.`
      : `The run has ended with exit code ${code} (${explain(code)})${dataNote}.`);
    if (test) {
      test.exitCode = code;
      test.endedAt = performance.now();
      test.ended = true;
    }
    requestFrame();
  }

  // From the start, with the same random numbers: a run in progress is stopped at its wait.
  function playAgain() {
    if (!module) return;
    if (running) {
      playWanted = true;
      module._web_stop();
    } else {
      play();
    }
  }

  // The user's own data.000 to data.003, read in the page into a folder of their own; a file
  // left out is missing there, as it would be in a folder on disk.
  async function useFiles(files) {
    const given = new Map();
    for (const file of files) {
      const name = file.name.toLowerCase();
      if (kDataFiles.includes(name)) given.set(name, file);
    }
    if (given.size === 0) {
      setStatus(`None of those is data.000, data.001, data.002 or data.003; still playing${dataNote || ' the default data set'}.`);
      return;
    }
    const dir = `/user${++userSets}`;
    module.FS.mkdir(dir);
    for (const [name, file] of given) {
      module.FS.writeFile(`${dir}/${name}`, new Uint8Array(await file.arrayBuffer()));
    }
    const missing = kDataFiles.filter((name) => !given.has(name));
    dataDir = dir;
    dataNote = `, on your ${[...given.keys()].sort().join(', ')}` + (missing.length ? ` (no ${missing.join(', ')})` : '');
    playAgain();
  }

  async function fetchBytes(path) {
    const response = await fetch(path);
    if (!response.ok) throw new Error(`${path}: ${response.status} ${response.statusText}`);
    return new Uint8Array(await response.arrayBuffer());
  }

  function toggleFullscreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen();
    } else {
      document.documentElement.requestFullscreen().catch(() => {});
    }
  }

  function wireControls() {
    window.addEventListener('resize', layout);
    document.addEventListener('fullscreenchange', layout);
    again.addEventListener('click', playAgain);
    document.getElementById('fullscreen').addEventListener('click', toggleFullscreen);
    screen.addEventListener('dblclick', toggleFullscreen);
    document.getElementById('files').addEventListener('change', (event) => useFiles(event.target.files));
    window.addEventListener('keydown', (event) => {
      const breakKey = event.ctrlKey && (event.key === 'c' || event.key === 'C' || event.key === 'Pause' || event.key === 'Cancel');
      if (breakKey) {
        // The break key, as Ctrl-C and Ctrl-Break were: the run plays on, and stops at its next
        // console write with "^C".
        event.preventDefault();
        module._web_break();
      } else if ((event.key === 'f' || event.key === 'F') && !event.ctrlKey && !event.altKey && !event.metaKey) {
        toggleFullscreen();
      }
    });
    window.addEventListener('dragover', (event) => {
      event.preventDefault();
      drop.hidden = false;
    });
    window.addEventListener('dragleave', (event) => {
      if (!event.relatedTarget) drop.hidden = true;
    });
    window.addEventListener('drop', (event) => {
      event.preventDefault();
      drop.hidden = true;
      useFiles(event.dataTransfer.files);
    });
    // The bar fades while the intro plays and the mouse rests.
    let idleTimer = 0;
    const wake = () => {
      document.body.classList.remove('idle');
      clearTimeout(idleTimer);
      idleTimer = setTimeout(() => document.body.classList.add('idle'), 2500);
    };
    window.addEventListener('mousemove', wake);
    wake();
  }

  function exposeForTests() {
    if (!test) return;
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
    test.useFiles = useFiles;
  }

  async function start() {
    wireControls();
    layout();
    try {
      const fontBytes = fetchBytes('font.bin');
      const files = kDataFiles.map((name) => fetchBytes(`data/${name}`).catch(() => null));
      module = await createIntroModule({ pageFrameReady: requestFrame, pageStdout: showStdout });
      font = await fontBytes;
      const pointer = module._malloc(font.length);
      module.HEAPU8.set(font, pointer);
      module._web_set_font(pointer);
      module._free(pointer);
      module.FS.mkdir('/data');
      // A default file the site lacks is missing in the folder too, as on disk.
      (await Promise.all(files)).forEach((bytes, i) => {
        if (bytes) module.FS.writeFile(`/data/${kDataFiles[i]}`, bytes);
      });
    } catch (error) {
      setStatus(`The page could not load: ${error.message}`);
      return;
    }
    exposeForTests();
    layout();
    play();
  }

  start();
})();
