// "Make your own": the user's pictures on the slots of the title, second and third pictures,
// decoded by the browser, made into a data set by the module's remix (the code of intro-tool
// remix), and played at once; the same choices as the tool, each redone when changed; the data
// set to download, as a zip or as four files. Nothing leaves the page.
// fflate's minified build, which as a module of its own puts itself in self.fflate.
import './fflate.js';

import { kDataFiles } from './data_sets.js';

const { zipSync } = self.fflate;

const kSlots = [
  { name: 'Title picture', hint: 'picture 1: its own 256 colours, faded in and out' },
  { name: 'Second picture', hint: 'picture 2: in up to 15 layers that flash in turn' },
  { name: 'Third picture', hint: 'picture 3: in up to 13 layers and 2 that stand out; 10, 12 and 13 turn red' },
];
// In the order of the module's numbers (remix::Fit, remix::Dither, remix::Order).
const kChoices = [
  { id: 'fit', label: 'Fit', values: [['crop', 'Crop'], ['pad', 'Pad'], ['stretch', 'Stretch']] },
  { id: 'dither', label: 'Dither', values: [['none', 'None'], ['ordered', 'Ordered'], ['diffusion', 'Diffusion']], initial: 'diffusion' },
  { id: 'order', label: 'Layers', values: [['brightness', 'Dark to light'], ['top-down', 'Top down'], ['radial', 'From the centre']] },
];
// The largest picture the remix takes (remix::kMaxSide, remix::kMaxPixels).
const kMaxSide = 16384;
const kMaxPixels = 64 << 20;

const element = (tag, props = {}, ...children) => {
  const made = Object.assign(document.createElement(tag), props);
  made.append(...children);
  return made;
};

// The picture in a file as RGBA bytes, turned as its EXIF orientation says and laid over black,
// as intro-tool remix reads it: the file's own colours, no colour profile applied.
async function decode(file) {
  let bitmap;
  try {
    bitmap = await createImageBitmap(file, { imageOrientation: 'from-image', premultiplyAlpha: 'none', colorSpaceConversion: 'none' });
  } catch (error) {
    throw new Error(`Your ${file.name} is not a picture this browser can read (${error.name})`);
  }
  try {
    const { width, height } = bitmap;
    if (width > kMaxSide || height > kMaxSide || width * height > kMaxPixels) {
      throw new Error(`Your ${file.name} is ${width}x${height}: the largest picture taken is ${kMaxSide} a side and ${kMaxPixels >> 20} megapixels`);
    }
    const canvas = new OffscreenCanvas(width, height);
    const context = canvas.getContext('2d', { willReadFrequently: true });
    context.fillStyle = '#000';
    context.fillRect(0, 0, width, height);
    context.drawImage(bitmap, 0, 0);
    return { width, height, rgba: context.getImageData(0, 0, width, height).data };
  } finally {
    bitmap.close();
  }
}

// A C string on the module's heap, for a call made straight: ccall, called while the real-time run
// waits (ASYNCIFY), would take the run's own promise for its result, and the run's end would never
// reach the page.
function withStrings(module, strings, call) {
  const pointers = strings.map((text) => {
    const bytes = new TextEncoder().encode(text);
    const at = module._malloc(bytes.length + 1);
    module.HEAPU8.set(bytes, at);
    module.HEAPU8[at + bytes.length] = 0;
    return at;
  });
  try {
    return call(...pointers);
  } finally {
    pointers.forEach((at) => module._free(at));
  }
}

export function createRemix({ module, panel, toggle, bar, dataSets, player, test }) {
  const given = [null, null, null];  // each slot's file name, once its picture is in the module
  let made = 0;                      // the folders made, for their names
  let lastMessage = '';
  let playingOwn = false;            // whether the set that plays is one made here
  let pending = Promise.resolve();

  const slots = kSlots.map((slot, index) => {
    const input = element('input', { type: 'file', accept: 'image/*', hidden: true, tabIndex: -1 });
    const pick = element('button', { type: 'button', className: 'slot-pick', title: slot.hint });
    const clear = element('button', { type: 'button', className: 'slot-clear', textContent: 'Default', hidden: true,
      title: `The default set's ${slot.name.toLowerCase()} again` });
    const box = element('div', { className: 'slot' }, pick, clear, input);
    pick.addEventListener('click', () => input.click());
    input.addEventListener('change', () => {
      if (input.files.length) usePictures([...input.files], index);
      input.value = '';
    });
    clear.addEventListener('click', () => {
      module._web_remix_clear(index);
      given[index] = null;
      // The button hides now: the keyboard stays on its slot.
      pick.focus();
      remake(index);
    });
    // A drop on a slot is that slot's; the page's own drop (data files) does not see it.
    box.addEventListener('dragover', (event) => {
      event.preventDefault();
      event.stopPropagation();
      box.classList.add('over');
    });
    box.addEventListener('dragleave', () => box.classList.remove('over'));
    box.addEventListener('drop', (event) => {
      event.preventDefault();
      event.stopPropagation();
      box.classList.remove('over');
      document.getElementById('drop').hidden = true;
      usePictures([...event.dataTransfer.files], index);
    });
    return { box, pick, clear, name: slot.name };
  });

  const selects = {};
  const choiceRow = element('div', { className: 'choices' });
  for (const choice of kChoices) {
    const select = element('select', { id: `remix-${choice.id}` },
      ...choice.values.map(([value, text]) => element('option', { value, textContent: text })));
    select.value = choice.initial || choice.values[0][0];
    select.addEventListener('change', () => {
      strengthLabel.hidden = selects.dither.value !== 'diffusion';
      remake(choicePicture(choice.id));
    });
    selects[choice.id] = select;
    choiceRow.append(element('label', {}, `${choice.label} `, select));
  }
  const strength = element('input', { type: 'range', id: 'remix-strength', min: 0, max: 100, step: 5, value: 100 });
  const strengthLabel = element('label', {}, 'Strength ', strength);
  // Redone when the slider is let go (or a key has moved it), not at every step of a drag.
  strength.addEventListener('change', () => remake(0));
  choiceRow.append(strengthLabel);

  const zip = element('button', { type: 'button', id: 'remix-zip', textContent: 'Download the data set', disabled: true,
    title: 'data.000 to data.003 in one zip file' });
  const four = element('button', { type: 'button', id: 'remix-four', textContent: 'As four files', disabled: true });
  const report = element('pre', { id: 'remix-report' });
  const source = element('a', { href: 'source/', textContent: 'Source', title: 'The source of this page, libimagequant\'s included' });
  panel.append(
    element('p', { className: 'remix-help', textContent: 'Give one to three pictures (or drop them on a slot): the rest stay the default set\'s. They are read here and go nowhere.' }),
    element('div', { className: 'slots' }, ...slots.map((s) => s.box)),
    choiceRow,
    element('div', { className: 'downloads' }, zip, four, source),
    report);

  function showSlots() {
    slots.forEach((slot, i) => {
      slot.pick.textContent = given[i] ? `${slot.name}: ${given[i]}` : `${slot.name}: the default`;
      slot.clear.hidden = !given[i];
    });
    const any = given.some(Boolean);
    zip.disabled = !any;
    four.disabled = !any;
  }

  // The current set's four files, as the module wrote them.
  const files = () => kDataFiles.map((name) => ({ name, bytes: module.FS.readFile(`${dataSets.current().dir}/${name}`) }));

  function save(name, bytes, type) {
    const url = URL.createObjectURL(new Blob([bytes], { type }));
    const link = element('a', { href: url, download: name });
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 10000);
  }
  // The zip's times are fixed, so that the same set gives the same zip.
  zip.addEventListener('click', () => {
    const entries = Object.fromEntries(files().map(({ name, bytes }) => [name, [bytes, { mtime: new Date(2000, 0, 1) }]]));
    save('data-set.zip', zipSync(entries, { level: 9 }), 'application/zip');
  });
  four.addEventListener('click', () => files().forEach(({ name, bytes }) => save(name, bytes, 'application/octet-stream')));

  // The picture a changed choice shows best: the dither is the title's, the layers' order the
  // second's or third's, the fit every picture's (the first given).
  function choicePicture(id) {
    if (id === 'dither') return 0;
    if (id === 'order') return given[1] || !given[2] ? 1 : 2;
    return Math.max(0, given.findIndex(Boolean));
  }

  // The data set of the pictures given with the choices as they are, played at once where
  // `shown` (0 to 2, the picture that changed) shows. Remixes run one after another, each on
  // what is given when it starts.
  function remake(shown = 0) {
    pending = pending.then(() => {
      const started = performance.now();
      showSlots();
      if (!given.some(Boolean)) {
        // The last picture taken off: the default set again. A choice changed with no picture
        // given changes nothing that plays.
        report.textContent = '';
        if (!playingOwn) return;
        playingOwn = false;
        dataSets.adopt(null);
        player.showPicture(shown);
        return;
      }
      const dir = `/remix${++made}`;
      const choice = (id) => kChoices.find((c) => c.id === id).values.findIndex(([value]) => value === selects[id].value);
      const ok = callRemix(choice('fit'), choice('dither'), Number(strength.value), choice('order'), '/data', dir);
      lastMessage = module.UTF8ToString(module._web_remix_message());
      if (!ok) {
        bar.say(`Your pictures could not be made into a data set: ${lastMessage}.`);
        return;
      }
      report.textContent = lastMessage;
      dataSets.adopt(dir, ', on your pictures', () => removeFolder(dir));
      playingOwn = true;
      test?.remixed(lastMessage, performance.now() - started);
      player.showPicture(shown);
    }).catch((error) => bar.say(`Your pictures could not be made into a data set: ${error.message}.`));
    return pending;
  }

  const callRemix = (fit, dither, strengthValue, order, defaultsDir, dir) =>
    withStrings(module, [defaultsDir, dir], (defaultsAt, dirAt) => module._web_remix(fit, dither, strengthValue, order, defaultsAt, dirAt));

  function removeFolder(dir) {
    for (const name of kDataFiles) module.FS.unlink(`${dir}/${name}`);
    module.FS.rmdir(dir);
  }

  // Pictures for the slots from first: each decoded and put in its slot, then one remix of
  // them all. A file that is no picture is said in the bar, and its slot keeps what it had.
  async function usePictures(list, first = 0) {
    const started = performance.now();
    const problems = [];
    const taken = list.slice(0, 3 - first);
    if (list.length > taken.length) problems.push(`Only ${3 - first} of those fit from the ${kSlots[first].name.toLowerCase()} on`);
    const decoded = await Promise.all(taken.map((file) => decode(file).catch((error) => error)));
    decoded.forEach((picture, i) => {
      if (picture instanceof Error) {
        const keeps = given[first + i] ? `keeps your ${given[first + i]}` : 'stays the default';
        problems.push(`${picture.message}: the ${kSlots[first + i].name.toLowerCase()} ${keeps}`);
        return;
      }
      const at = module._web_remix_picture(first + i, picture.width, picture.height);
      module.HEAPU8.set(picture.rgba, at);
      given[first + i] = taken[i].name;
    });
    if (problems.length) bar.say(`${problems.join('. ')}.`);
    const firstTaken = decoded.findIndex((picture) => !(picture instanceof Error));
    if (firstTaken >= 0) {
      await remake(first + firstTaken);
      test?.picturesTaken(performance.now() - started);
    }
  }

  toggle.addEventListener('click', () => {
    const open = panel.hidden;
    panel.hidden = !open;
    toggle.setAttribute('aria-expanded', String(open));
    if (open) slots[0].pick.focus();
  });
  showSlots();

  return {
    usePictures,
    // Whether a file is for the slots rather than a data file of its own.
    isPicture: (file) => file.type.startsWith('image/'),
  };
}
