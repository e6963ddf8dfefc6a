// "Make your own": the user's pictures on the slots of the title, second and third pictures,
// decoded by the browser, made into a data set by the remix's own module (intro-remix.js and
// .wasm, the code of intro-tool remix), and played at once; the same choices as the tool, each
// redone when changed; the data set to download, as a zip or as four files. Nothing leaves the
// page. A visitor who only watches downloads none of it: the remix's module is fetched when
// "Make your own" is first opened or a picture is given, fflate when a zip is first asked for.
import { kDataFiles } from './data_sets.js';

// Where the remix's module writes the set it makes, in its own file system.
const kMade = '/made';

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

// The remix's module, fetched and started once (again after a failure, at the next need), with
// the default set in its /data for the pictures not given.
function remixLoader(defaults) {
  let loading = null;
  return () => {
    loading ??= (async () => {
      await new Promise((resolve, reject) => {
        const script = Object.assign(document.createElement('script'), { src: 'intro-remix.js' });
        script.onload = resolve;
        script.onerror = () => reject(new Error('the remix (intro-remix.js) could not be loaded from the site'));
        document.head.append(script);
      });
      const made = await createRemixModule();
      made.FS.mkdir('/data');
      for (const [name, bytes] of defaults) made.FS.writeFile(`/data/${name}`, bytes);
      return made;
    })();
    loading.catch(() => (loading = null));
    return loading;
  };
}

// fflate's minified build, fetched when a zip is first asked for; as a module of its own it puts
// itself in self.fflate.
async function zipSync(entries, options) {
  await import('./fflate.js');
  return self.fflate.zipSync(entries, options);
}

// module: the run's module, whose file system the sets made here are played from; defaults: the
// default set's files by name.
export function createRemix({ module, defaults, panel, toggle, bar, dataSets, player, test }) {
  const remixModule = remixLoader(defaults);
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
      // The remix lets its picture go at the next remake.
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
  zip.addEventListener('click', async () => {
    const entries = Object.fromEntries(files().map(({ name, bytes }) => [name, [bytes, { mtime: new Date(2000, 0, 1) }]]));
    try {
      save('data-set.zip', await zipSync(entries, { level: 9 }), 'application/zip');
    } catch (error) {
      bar.say(`The zip could not be made (${error.message}): "As four files" saves them without it.`);
    }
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
    pending = pending.then(async () => {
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
      const remixer = await remixModule();
      // A slot taken off lets its picture go.
      given.forEach((name, slot) => name || remixer._web_remix_clear(slot));
      const choice = (id) => kChoices.find((c) => c.id === id).values.findIndex(([value]) => value === selects[id].value);
      // (ccall is safe here: the remix's module has no run waiting in it.)
      const ok = remixer.ccall('web_remix', 'number', ['number', 'number', 'number', 'number', 'string', 'string'],
        [choice('fit'), choice('dither'), Number(strength.value), choice('order'), '/data', kMade]);
      lastMessage = remixer.UTF8ToString(remixer._web_remix_message());
      if (!ok) {
        bar.say(`Your pictures could not be made into a data set: ${lastMessage}.`);
        return;
      }
      report.textContent = lastMessage;
      // Into the run's file system, where the run (and the thumbnails' module) reads it.
      const dir = `/remix${++made}`;
      module.FS.mkdir(dir);
      const entries = kDataFiles.map((name) => {
        const bytes = remixer.FS.readFile(`${kMade}/${name}`);
        module.FS.writeFile(`${dir}/${name}`, bytes);
        return { name, blob: new Blob([bytes]) };
      });
      dataSets.adopt(dir, ', on your pictures', () => removeFolder(dir), entries);
      playingOwn = true;
      test?.remixed(lastMessage, performance.now() - started);
      player.showPicture(shown);
    }).catch((error) => bar.say(`Your pictures could not be made into a data set: ${error.message}.`));
    return pending;
  }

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
    let remixer;
    try {
      remixer = await remixModule();
    } catch (error) {
      bar.say(`Your pictures cannot be made into a data set here: ${error.message}.`);
      return;
    }
    const decoded = await Promise.all(taken.map((file) => decode(file).catch((error) => error)));
    decoded.forEach((picture, i) => {
      if (picture instanceof Error) {
        const keeps = given[first + i] ? `keeps your ${given[first + i]}` : 'stays the default';
        problems.push(`${picture.message}: the ${kSlots[first + i].name.toLowerCase()} ${keeps}`);
        return;
      }
      const at = remixer._web_remix_picture(first + i, picture.width, picture.height);
      remixer.HEAPU8.set(picture.rgba, at);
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
    if (open) {
      slots[0].pick.focus();
      // Fetched now, so that the first picture given is made at once.
      remixModule().catch((error) => bar.say(`Your pictures cannot be made into a data set here: ${error.message}.`));
    }
  });
  showSlots();

  return {
    usePictures,
    // Whether a file is for the slots rather than a data file of its own.
    isPicture: (file) => file.type.startsWith('image/'),
  };
}
