// The data sets the page plays: the site's default data.000 to data.003, and the user's own,
// picked or dropped. A user's file stays a File, read a slice at a time as the run reads it
// (Module.PageFiles); a name the user did not give comes from the default set, so that a
// single picture of one's own plays among the default others. Only the latest pick applies:
// one that is still being read when a newer one comes is dropped. A set the page made itself
// ("Make your own", remix.js) is adopted as it is.

export const kDataFiles = ['data.000', 'data.001', 'data.002', 'data.003'];

const list = (names) => (names.length > 1 ? `${names.slice(0, -1).join(', ')} and ${names[names.length - 1]}` : names[0]);

export function createDataSets(module, defaults) {
  // defaults: name -> Uint8Array for each default file the site has; one it lacks is missing.
  module.FS.mkdir('/data');
  for (const [name, bytes] of defaults) module.FS.writeFile(`/data/${name}`, bytes);
  let current = { dir: '/data', note: '', own: false };
  let sets = 0;
  let latest = 0;
  const retired = [];

  // The current set's folder is let go once no run reads it: at the player's next release.
  function retireCurrent() {
    if (current.dispose) {
      retired.push(current.dispose);
    } else if (current.own) {
      module.PageFiles.retire(current.dir);
      const dir = current.dir;
      retired.push(() => module.PageFiles.remove(dir));
    }
  }

  return {
    current: () => current,

    // Called with the files of a pick or a drop. Resolves with what the bar should say when the
    // pick does not apply ({ applied: false, message }), or { applied: true } once it has
    // replaced the current set; a pick overtaken by a newer one resolves with neither.
    async pick(files) {
      const pick = ++latest;
      const given = new Map();
      const ignored = [];
      for (const file of files) {
        const name = file.name.toLowerCase();
        if (kDataFiles.includes(name)) given.set(name, file);
        else ignored.push(file.name);
      }
      const still = `still playing ${current.own ? 'your last set' : 'the default data set'}`;
      if (given.size === 0) {
        return { applied: false, message: `None of those is data.000, data.001, data.002 or data.003; ${still}.` };
      }
      const own = [...given.keys()].sort();
      const filled = kDataFiles.filter((name) => !given.has(name) && defaults.has(name));
      const missing = kDataFiles.filter((name) => !given.has(name) && !defaults.has(name));
      const entries = [
        ...own.map((name) => ({ name, blob: given.get(name) })),
        ...filled.map((name) => ({ name, blob: new Blob([defaults.get(name)]) })),
      ];
      const dir = `/user${++sets}`;
      try {
        await module.PageFiles.add(dir, entries);
      } catch (failure) {
        if (pick !== latest) return {};
        const why = failure.error?.message || String(failure.error);
        return { applied: false, message: `Your ${failure.name} could not be read (${failure.error?.name || 'error'}: ${why}); ${still}.` };
      }
      if (pick !== latest) {
        module.PageFiles.remove(dir);
        return {};
      }
      retireCurrent();
      let note = `, on your ${list(own)}`;
      if (filled.length) note += ` with ${list(filled)} from the default set`;
      if (missing.length) note += ` (no ${list(missing)})`;
      if (ignored.length) note += `; ${list(ignored)} ignored`;
      // The entries stay with the set, for the thumbnails' module to mount as well.
      current = { dir, note, own: true, entries };
      return { applied: true };
    },

    // Called by the page's own maker of data sets with a folder of the module's file system
    // that it wrote (note: what the bar adds to "Playing"), or with no folder for the default
    // set again; dispose removes the folder once no run reads it; entries are its files as a
    // pick's, for the thumbnails' module to mount. A pick still being read is overtaken.
    adopt(dir, note, dispose, entries) {
      ++latest;
      retireCurrent();
      current = dir ? { dir, note, own: true, dispose, entries } : { dir: '/data', note: '', own: false };
    },

    // Called by the player between runs: sets that no run reads any more are let go.
    release() {
      while (retired.length) retired.pop()();
    },

    // The user's files of the current set that a read failed on, as a sentence, or ''.
    failures() {
      if (!current.own || current.dispose) return '';
      const failed = module.PageFiles.failures(current.dir);
      if (failed.length === 0) return '';
      const first = failed[0];
      return ` Your ${list(failed.map((f) => f.name))} could not be read (${first.error?.name || 'error'}: ${first.error?.message || first.error}): ` +
        'a file changed or removed since it was picked is read no more; pick it again.';
    },
  };
}
