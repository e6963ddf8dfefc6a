// The user's own data files in the module's file system, read from the browser's File (or Blob)
// a slice at a time as the run asks for them, never whole: a picture of gigabytes plays as it
// does from a disk, where the loader reads only as far as it needs.
//
// The browser reads a File only asynchronously, and the run reads with a blocking read(): a read
// that needs bytes not yet here unwinds the run through ASYNCIFY (fd_read is one of its imports),
// fetches the slice, and rewinds into the same read, which then finds them.
mergeInto(LibraryManager.library, {
  // Called once by the web program's start (ServeWebPage): the page finds these as
  // Module.PageFiles.
  page_files_install__deps: ['$PAGEFS'],
  page_files_install: function() {
    Module['PageFiles'] = PAGEFS;
  },

  $PAGEFS__deps: ['$FS', '$Asyncify'],
  $PAGEFS: {
    // One slice of each file is kept: the loader reads straight through.
    kSlice: 1 << 20,
    // The mode of a file the user gave: readable and writable, as on the user's own disk, where
    // the program opens its data files for writing too.
    FILE_MODE: {{{ cDefine('S_IFREG') }}} | 438 /* 0666 */,
    DIR_MODE: {{{ cDefine('S_IFDIR') }}} | 511 /* 0777 */,

    // Called by the page: a folder at `dir` holding `entries` ([{ name, blob }]). Resolves once
    // the first slice of every file has been read, or rejects with { name, error } for the first
    // that could not be, and then leaves nothing mounted.
    add: function(dir, entries) {
      FS.mkdir(dir);
      FS.mount(PAGEFS, { entries: entries }, dir);
      var root = FS.lookupPath(dir).node;
      var nodes = Object.keys(root.contents).map(function(name) { return root.contents[name]; });
      return Promise.all(nodes.map(function(node) {
        return PAGEFS.fetchSlice(node, 0).then(function() {
          if (node.failure) throw { name: node.name, error: node.failure };
        });
      })).catch(function(failure) {
        PAGEFS.remove(dir);
        throw failure;
      });
    },

    // Called by the page when a newer set replaces this one: a run still reading it fails at its
    // next slice instead of reading on through files nobody wants any more.
    retire: function(dir) {
      var root = FS.lookupPath(dir).node;
      root.mount.retired = true;
    },

    // Called by the page once no run reads the folder any more.
    remove: function(dir) {
      FS.unmount(dir);
      FS.rmdir(dir);
    },

    // The files of the folder that a read failed on, as [{ name, error }].
    failures: function(dir) {
      var root = FS.lookupPath(dir).node;
      return Object.keys(root.contents)
        .map(function(name) { return root.contents[name]; })
        .filter(function(node) { return node.failure; })
        .map(function(node) { return { name: node.name, error: node.failure }; });
    },

    // The file system's side, called by FS.mount.
    mount: function(mount) {
      var root = PAGEFS.createNode(null, '/', PAGEFS.DIR_MODE, null);
      // The files find their mount through their folder, which FS.mount tells only later.
      root.mount = mount;
      mount.opts.entries.forEach(function(entry) {
        PAGEFS.createNode(root, entry.name, PAGEFS.FILE_MODE, entry.blob);
      });
      return root;
    },

    createNode: function(parent, name, mode, blob) {
      var node = FS.createNode(parent, name, mode);
      node.node_ops = PAGEFS.node_ops;
      node.stream_ops = PAGEFS.stream_ops;
      node.timestamp = blob && blob.lastModified ? blob.lastModified : Date.now();
      if (blob) {
        node.size = blob.size;
        node.blob = blob;
        node.slice = null; // { start, bytes }
        node.failure = null;
      } else {
        node.size = 4096;
        node.contents = {};
      }
      if (parent) parent.contents[name] = node;
      return node;
    },

    // Reads the slice that holds `position` into node.slice; a read that fails is kept in
    // node.failure, and every read after it fails too.
    fetchSlice: function(node, position) {
      var start = position - position % PAGEFS.kSlice;
      var end = Math.min(node.size, start + PAGEFS.kSlice);
      return node.blob.slice(start, end).arrayBuffer().then(function(buffer) {
        node.slice = { start: start, bytes: new Uint8Array(buffer) };
      }, function(error) {
        node.failure = error;
      });
    },

    node_ops: {
      getattr: function(node) {
        return {
          dev: 1,
          ino: node.id,
          mode: node.mode,
          nlink: 1,
          uid: 0,
          gid: 0,
          rdev: 0,
          size: node.size,
          atime: new Date(node.timestamp),
          mtime: new Date(node.timestamp),
          ctime: new Date(node.timestamp),
          blksize: 4096,
          blocks: Math.ceil(node.size / 4096),
        };
      },
      setattr: function(node, attr) {
        throw new FS.ErrnoError({{{ cDefine('EPERM') }}});
      },
      lookup: function(parent, name) {
        throw new FS.ErrnoError({{{ cDefine('ENOENT') }}});
      },
      mknod: function(parent, name, mode, dev) {
        throw new FS.ErrnoError({{{ cDefine('EPERM') }}});
      },
      rename: function(oldNode, newDir, newName) {
        throw new FS.ErrnoError({{{ cDefine('EPERM') }}});
      },
      unlink: function(parent, name) {
        throw new FS.ErrnoError({{{ cDefine('EPERM') }}});
      },
      rmdir: function(parent, name) {
        throw new FS.ErrnoError({{{ cDefine('EPERM') }}});
      },
      readdir: function(node) {
        return ['.', '..'].concat(Object.keys(node.contents));
      },
      symlink: function(parent, newName, oldPath) {
        throw new FS.ErrnoError({{{ cDefine('EPERM') }}});
      },
      readlink: function(node) {
        throw new FS.ErrnoError({{{ cDefine('EINVAL') }}});
      },
    },

    stream_ops: {
      read: function(stream, buffer, offset, length, position) {
        // Back from fetching a slice: this is the read that slept, called again from the start.
        if (Asyncify.state === Asyncify.State.Rewinding) Asyncify.handleSleep(function() {});
        var node = stream.node;
        if (node.mount.retired || node.failure) throw new FS.ErrnoError({{{ cDefine('EIO') }}});
        if (position >= node.size || length === 0) return 0;
        var slice = node.slice;
        if (!slice || position < slice.start || position >= slice.start + slice.bytes.length) {
          Asyncify.handleSleep(function(wakeUp) {
            PAGEFS.fetchSlice(node, position).then(function() { wakeUp(0); });
          });
          // The run is unwinding: nothing is read now, and this read is made again on waking.
          return 0;
        }
        var from = position - slice.start;
        var count = Math.min(length, slice.bytes.length - from);
        buffer.set(slice.bytes.subarray(from, from + count), offset);
        return count;
      },
      write: function(stream, buffer, offset, length, position) {
        throw new FS.ErrnoError({{{ cDefine('EIO') }}});
      },
      llseek: function(stream, offset, whence) {
        var position = offset;
        if (whence === {{{ cDefine('SEEK_CUR') }}}) {
          position += stream.position;
        } else if (whence === {{{ cDefine('SEEK_END') }}}) {
          position += stream.node.size;
        }
        if (position < 0) throw new FS.ErrnoError({{{ cDefine('EINVAL') }}});
        return position;
      },
    },
  },
});
