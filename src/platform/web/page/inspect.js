// Looking inside the VGA: the DAC's 256 entries as swatches, live; the index and 6-bit levels of
// a swatch or of the pixel under the pointer; every pixel of a swatch's index lit on the picture;
// and all 65,536 bytes of display memory as an image through the DAC, the 1,536 past the visible
// screen among them. Everything comes from the device as the page last drew it.

const kWidth = 320;
const kHeight = 200;
const kMemoryBytes = 65536;
const kMemoryRows = Math.ceil(kMemoryBytes / kWidth); // 205: the last row holds 256 bytes
const kSwatch = 14;
const kGraphicsMode = 0x13;

export function createInspect({ module, panel, button, screenCanvas, stage }) {
  const swatches = document.createElement('canvas');
  swatches.className = 'swatches';
  swatches.width = 16 * kSwatch;
  swatches.height = 16 * kSwatch;
  swatches.setAttribute('aria-label', 'The DAC: 256 colours, 16 a row');
  const info = document.createElement('div');
  info.className = 'info';
  info.textContent = 'Hover a colour or the picture';
  const memory = document.createElement('canvas');
  memory.className = 'memory';
  memory.width = kWidth;
  memory.height = kMemoryRows;
  memory.setAttribute('aria-label', 'Display memory, 65,536 bytes, 320 a row, through the DAC');
  const caption = document.createElement('div');
  caption.className = 'caption';
  caption.textContent = 'Display memory: 65,536 bytes, 320 a row; rows 200 to 204 are the 1,536 past the screen';
  panel.append(swatches, info, memory, caption);
  // Over the picture: the pixels of the hovered swatch's index.
  const highlight = document.createElement('canvas');
  highlight.id = 'highlight';
  highlight.width = kWidth;
  highlight.height = kHeight;
  highlight.hidden = true;
  stage.append(highlight);

  let open = false;
  let lit = null; // the index whose pixels are lit
  let colours = new Uint32Array(256);
  const memoryImage = new ImageData(kWidth, kMemoryRows);
  const highlightImage = new ImageData(kWidth, kHeight);
  let pointerAt = null; // where the pointer is over the picture, for the info line

  const dac = () => module.HEAPU8.subarray(module._web_screen_dac(), module._web_screen_dac() + 768);
  const levels = (i) => {
    const d = dac();
    return `${d[i * 3]}, ${d[i * 3 + 1]}, ${d[i * 3 + 2]}`;
  };

  function draw() {
    if (!open) return;
    // The DAC's colours as the canvas draws them (6-bit levels to 8 bits, the core's one way).
    const at = module._web_dac_colours() / 4;
    colours = module.HEAPU32.slice(at, at + 256);
    const c = swatches.getContext('2d');
    const sw = new ImageData(swatches.width, swatches.height);
    const sw32 = new Uint32Array(sw.data.buffer);
    for (let y = 0; y < swatches.height; ++y) {
      for (let x = 0; x < swatches.width; ++x) {
        const i = Math.floor(y / kSwatch) * 16 + Math.floor(x / kSwatch);
        const edge = x % kSwatch === kSwatch - 1 || y % kSwatch === kSwatch - 1;
        sw32[y * swatches.width + x] = edge ? (i === lit ? 0xffffffff : 0xff000000) : colours[i];
      }
    }
    c.putImageData(sw, 0, 0);
    const bytes = module.HEAPU8.subarray(module._web_video_memory(), module._web_video_memory() + kMemoryBytes);
    const m32 = new Uint32Array(memoryImage.data.buffer);
    for (let i = 0; i < kMemoryBytes; ++i) m32[i] = colours[bytes[i]];
    // What no byte fills (the end of the last row) in a grey that no DAC level makes stand out.
    for (let i = kMemoryBytes; i < m32.length; ++i) m32[i] = 0xff404040;
    memory.getContext('2d').putImageData(memoryImage, 0, 0);
    drawHighlight();
    if (pointerAt) describePixel();
  }

  function drawHighlight() {
    const show = open && lit !== null && module._web_screen_mode() === kGraphicsMode;
    highlight.hidden = !show;
    if (!show) return;
    const r = screenCanvas.getBoundingClientRect();
    Object.assign(highlight.style, { left: `${r.left}px`, top: `${r.top}px`, width: `${r.width}px`, height: `${r.height}px` });
    const pixels = module.HEAPU8.subarray(module._web_screen_pixels(), module._web_screen_pixels() + kWidth * kHeight);
    const h32 = new Uint32Array(highlightImage.data.buffer);
    // The lit pixels in white with the rest dimmed, so that even a dark index stands out.
    for (let i = 0; i < h32.length; ++i) h32[i] = pixels[i] === lit ? 0xffffffff : 0xb0000000;
    highlight.getContext('2d').putImageData(highlightImage, 0, 0);
  }

  function describePixel() {
    if (module._web_screen_mode() !== kGraphicsMode) {
      info.textContent = 'The text screen: no DAC at work';
      return;
    }
    const { x, y } = pointerAt;
    const i = module.HEAPU8[module._web_screen_pixels() + y * kWidth + x];
    info.textContent = `x ${x}, y ${y}: colour ${i}, DAC ${levels(i)}`;
  }

  swatches.addEventListener('pointermove', (event) => {
    const r = swatches.getBoundingClientRect();
    const col = Math.min(15, Math.floor(((event.clientX - r.left) / r.width) * 16));
    const row = Math.min(15, Math.floor(((event.clientY - r.top) / r.height) * 16));
    const i = row * 16 + col;
    info.textContent = `Colour ${i}: DAC ${levels(i)} (red, green, blue, 0 to 63)`;
    if (i !== lit) {
      lit = i;
      draw();
    }
  });
  swatches.addEventListener('pointerleave', () => {
    lit = null;
    draw();
  });
  screenCanvas.addEventListener('pointermove', (event) => {
    if (!open) return;
    const r = screenCanvas.getBoundingClientRect();
    const x = Math.floor(((event.clientX - r.left) / r.width) * kWidth);
    const y = Math.floor(((event.clientY - r.top) / r.height) * kHeight);
    pointerAt = x >= 0 && x < kWidth && y >= 0 && y < kHeight ? { x, y } : null;
    if (pointerAt) describePixel();
  });
  screenCanvas.addEventListener('pointerleave', () => (pointerAt = null));

  function toggle(show = !open) {
    open = show;
    panel.hidden = !open;
    button.setAttribute('aria-pressed', String(open));
    if (!open) {
      lit = null;
      highlight.hidden = true;
    }
    draw();
  }
  button.addEventListener('click', () => toggle());
  window.addEventListener('keydown', (event) => {
    if (event.ctrlKey || event.altKey || event.metaKey || event.target instanceof HTMLInputElement) return;
    if (event.key === 'i' || event.key === 'I') {
      event.preventDefault();
      toggle();
    }
  });

  return {
    // Called after each frame the page draws: the panel follows the device.
    drawn: draw,
    toggle,
    open: () => open,
  };
}
