// The picture: the device's screen on the canvas at 4:3 in black bars, what the program wrote to
// standard output over its top line, and the closing screen's text larger, for a narrow page.

const kGraphicsMode = 0x13;
const kCellWidth = 8;
const kCellHeight = 16;
const kColumns = 80;
const kRows = 25;
// The larger text has at least as many columns as the PC's own 40-column text mode.
const kLargerTextColumns = 40;

export function createScreen({ screen, consoleCanvas, reading, onLayout, onModeChange, onPresent }) {
  const context = screen.getContext('2d', { alpha: false });
  let module = null;
  let font = null; // 4,096 bytes: code page 437, sixteen rows a character
  let framePending = false;
  let stdoutText = '';
  let mode = -1;
  let largerText = false;
  let firstFrame = null;
  let frames = { count: 0, atMs: null }; // the canvas's pictures, and when the last was put there
  let requestedAtMs = null; // when the run last asked for a picture
  let presentedAtMs = null; // when the canvas was last brought up to date, drawn or the same
  let picture = { left: 0, top: 0, width: 0, height: 0 };
  let drawn = null; // what the larger text shows: the page's width and the cells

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
    picture = { left, top, width: w / dpr, height: h / dpr };
    Object.assign(screen.style, { left: `${left}px`, top: `${top}px`, width: `${w / dpr}px`, height: `${h / dpr}px` });
    Object.assign(consoleCanvas.style, {
      left: `${left}px`,
      top: `${top}px`,
      width: `${w / dpr}px`,
      height: `${((w / dpr) * consoleCanvas.height) / consoleCanvas.width}px`,
    });
    if (largerText) drawLargerText();
    onLayout?.(picture);
    requestFrame();
  }

  // Called by the run before each of its waits, and by the page: the canvas is drawn at the
  // next display frame, at most once a frame, from the device as it stands then.
  function requestFrame() {
    requestedAtMs = performance.now();
    if (framePending || !module) return;
    framePending = true;
    requestAnimationFrame(present);
  }

  function present(now) {
    framePending = false;
    presentedAtMs = performance.now();
    const w = screen.width;
    const h = screen.height;
    const pointer = module._web_frame(w, h, now);
    if (pointer) {
      const pixels = new Uint8ClampedArray(module.HEAPU8.buffer, pointer, w * h * 4);
      context.putImageData(new ImageData(pixels, w, h), 0, 0);
      if (firstFrame === null) firstFrame = performance.now();
      frames = { count: frames.count + 1, atMs: performance.now() };
    }
    const shown = module._web_screen_mode();
    if (shown !== mode) {
      mode = shown;
      onModeChange?.(mode);
    }
    if (largerText && pointer) drawLargerText();
    if (pointer) onPresent?.();
    // The text screen's cursor and blinking characters change by themselves.
    if (mode !== kGraphicsMode) requestFrame();
  }

  // What the program writes to standard output (its runtime error message), as the screen
  // would show it: the console font, light grey on black, from the top line.
  function drawConsole(lines) {
    if (lines.length === 0 || !font) {
      consoleCanvas.hidden = true;
      return;
    }
    consoleCanvas.width = kColumns * kCellWidth;
    consoleCanvas.height = lines.length * kCellHeight;
    const c = consoleCanvas.getContext('2d');
    const image = c.createImageData(consoleCanvas.width, consoleCanvas.height);
    for (let i = 3; i < image.data.length; i += 4) image.data[i] = 255;
    const grey = [170, 170, 170, 255];
    lines.forEach((line, row) => {
      const codes = Array.from(line.slice(0, kColumns), (ch) => ch.charCodeAt(0) & 0xff);
      drawCells(image, row, codes.map((code) => ({ code, fg: grey, bg: [0, 0, 0, 255] })), 1);
    });
    c.putImageData(image, 0, 0);
    consoleCanvas.hidden = false;
    layout();
  }

  // Cells of the console font into image at a row, each dot scale x scale pixels.
  function drawCells(image, row, cells, scale) {
    const d = image.data;
    const cellW = kCellWidth * scale;
    const cellH = kCellHeight * scale;
    cells.forEach(({ code, fg, bg }, col) => {
      for (let y = 0; y < cellH; ++y) {
        const bits = font[code * kCellHeight + Math.floor(y / scale)];
        let at = ((row * cellH + y) * image.width + col * cellW) * 4;
        for (let x = 0; x < cellW; ++x, at += 4) {
          const colour = bits & (0x80 >> Math.floor(x / scale)) ? fg : bg;
          d[at] = colour[0];
          d[at + 1] = colour[1];
          d[at + 2] = colour[2];
          d[at + 3] = 255;
        }
      }
    });
  }

  // The closing screen's text, larger than 80 columns allow on a narrow page: each row that
  // holds text, in its colours, at the largest whole scale of the console font that still gives
  // 40 columns, and wrapped there, as a terminal narrower than the screen shows it.
  function drawLargerText() {
    if (!module || !font) return;
    const dpr = window.devicePixelRatio || 1;
    const width = Math.max(1, Math.round(window.innerWidth * dpr));
    const scale = Math.max(1, Math.floor(width / (kLargerTextColumns * kCellWidth)));
    const columns = Math.floor(width / (kCellWidth * scale));
    const heap = module.HEAPU8;
    const cells = heap.subarray(module._web_screen_cells(), module._web_screen_cells() + kRows * kColumns * 2);
    // The cursor's blink redraws the screen a few times a second; the text itself seldom changes.
    const height = window.innerHeight;
    if (drawn && drawn.width === width && drawn.height === height && drawn.cells.every((b, i) => b === cells[i])) return;
    drawn = { width, height, cells: cells.slice() };
    const palette = new Uint8Array(heap.buffer, module._web_text_colours(), 64);
    const colour = (i) => [palette[i * 4], palette[i * 4 + 1], palette[i * 4 + 2], 255];
    const rows = [];
    for (let r = 0; r < kRows; ++r) {
      let row = [];
      for (let c = 0; c < kColumns; ++c) {
        const code = cells[(r * kColumns + c) * 2];
        const attr = cells[(r * kColumns + c) * 2 + 1];
        row.push({ code, fg: colour(attr & 15), bg: colour((attr >> 4) & 7), blank: (code === 32 || code === 0) && (attr & 0x70) === 0 });
      }
      while (row.length && row[row.length - 1].blank) row.pop();
      if (row.length === 0) rows.push([]);
      for (let at = 0; at < row.length; at += columns) rows.push(row.slice(at, at + columns));
    }
    while (rows.length && rows[rows.length - 1].length === 0) rows.pop();
    reading.width = columns * kCellWidth * scale;
    reading.height = Math.max(1, rows.length) * kCellHeight * scale;
    const c = reading.getContext('2d');
    const image = c.createImageData(reading.width, reading.height);
    for (let i = 3; i < image.data.length; i += 4) image.data[i] = 255;
    rows.forEach((cellsOfRow, row) => drawCells(image, row, cellsOfRow, scale));
    c.putImageData(image, 0, 0);
    const cssWidth = reading.width / dpr;
    const cssHeight = reading.height / dpr;
    Object.assign(reading.style, {
      left: `${Math.floor((window.innerWidth - cssWidth) / 2)}px`,
      top: `${Math.max(0, Math.floor(picture.top + (picture.height - cssHeight) / 2))}px`,
      width: `${cssWidth}px`,
      height: `${cssHeight}px`,
    });
  }

  return {
    // Called once the module and the font are there.
    attach(theModule, theFont) {
      module = theModule;
      font = theFont;
      layout();
    },
    layout,
    requestFrame,
    firstFrame: () => firstFrame,
    frames: () => ({ ...frames, requestedAtMs, presentedAtMs }),
    mode: () => mode,
    // Whether the closing screen's 80 columns come out narrower than the console font's own
    // 8 dots a column, so that larger text is worth offering.
    textIsSmall: () => picture.width / kColumns < kCellWidth,
    setLargerText(on) {
      largerText = on;
      drawn = null;
      reading.hidden = !on;
      screen.style.visibility = on ? 'hidden' : '';
      if (on) drawLargerText();
    },
    largerText: () => largerText,
    showStdout(text) {
      stdoutText += text;
      const lines = stdoutText.split('\n').map((line) => line.replace(/\r$/, ''));
      if (lines[lines.length - 1] === '') lines.pop();
      drawConsole(lines);
    },
    clearStdout() {
      stdoutText = '';
      drawConsole([]);
    },
  };
}
