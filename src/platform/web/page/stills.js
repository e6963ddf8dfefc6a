// Stills for the timeline's thumbnails: a second instance of the module, which replays the run
// on the virtual clock up to a moment and draws the screen there, beside the run in progress
// (which has the first instance, its device and its transport, to itself).
import { kDataFiles } from './data_sets.js';

const kStill = 2;

// font: the console font's 4,096 bytes; defaults: the default data set's files by name;
// currentSet: the set the run in progress plays (data_sets.js), whose own files it mounts too.
export async function createStills({ font, defaults, currentSet }) {
  const module = await createIntroModule({ pageFrameReady: () => {}, pageStdout: () => {} });
  const pointer = module._malloc(font.length);
  module.HEAPU8.set(font, pointer);
  module._web_set_font(pointer);
  module._free(pointer);
  module.FS.mkdir('/data');
  for (const name of kDataFiles) if (defaults.has(name)) module.FS.writeFile(`/data/${name}`, defaults.get(name));
  let last = null;
  let busy = Promise.resolve();
  let mounted = { entries: null, dir: '/data' };
  let sets = 0;

  // The user's own set, read here as the run reads it there, a slice at a time; the last one
  // mounted is let go once another replaces it.
  async function dirOf(set) {
    if (!set.own) return '/data';
    if (mounted.entries === set.entries) return mounted.dir;
    const dir = `/user${++sets}`;
    await module.PageFiles.add(dir, set.entries);
    if (mounted.entries) module.PageFiles.remove(mounted.dir);
    mounted = { entries: set.entries, dir };
    return dir;
  }

  async function draw(ticks, width, height) {
    const dir = await dirOf(currentSet());
    await module.ccall('web_play', 'number', ['number', 'number', 'number', 'string'], [kStill, 1, ticks / 125875, dir],
      { async: true });
    const at = module._web_frame(width, height, 0);
    // Nothing drawn: the screen is the one drawn last, at the same size.
    if (at) {
      last = new ImageData(new Uint8ClampedArray(module.HEAPU8.slice(at, at + width * height * 4).buffer), width, height);
    }
    return last;
  }

  return {
    // The screen at ticks, width x height, as ImageData; one still at a time.
    frame(ticks, width, height) {
      const next = busy.then(() => draw(ticks, width, height));
      busy = next.catch(() => {});
      return next;
    },
  };
}
