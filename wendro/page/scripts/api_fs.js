// window.__WENDRO__.fs: files inside the granted directories.
// Paths are texts (a URL is sent as its text); `options` may carry `baseDir`, a BaseDirectory
// number of the path namespace, against which a relative path is resolved.
//   read_file {path, options} -> bytes           read_text_file {path, options} -> text
//   read_text_file_lines {path, options} -> rid  read_text_file_lines_next {rid} -> text|null
//   write_file {path, data: number[], options: {baseDir?, append?, create?, createNew?, mode?}}
//   write_text_file {path, data: text, options: as write_file}
//   exists {path, options} -> boolean            mkdir {path, options: {baseDir?, recursive?, mode?}}
//   read_dir {path, options} -> [{name, isDirectory, isFile, isSymlink}]
//   remove {path, options: {baseDir?, recursive?}}
//   rename {oldPath, newPath, options: {oldPathBaseDir?, newPathBaseDir?}}
//   copy_file {fromPath, toPath, options: {fromPathBaseDir?, toPathBaseDir?}}
//   stat/lstat {path, options} -> FileInfo       size {path, options} -> number
//   truncate {path, len, options}                create {path, options} -> rid
//   open {path, options: {baseDir?, read?, write?, append?, truncate?, create?, createNew?,
//     mode?}} -> rid
//   read {rid, len} -> bytes                     write {rid, data: number[]} -> bytes written
//   seek {rid, offset, whence: 0 start|1 current|2 end} -> position
//   fstat {rid} -> FileInfo                      ftruncate {rid, len}
//   watch {paths, options: {baseDir?, recursive?, delayMs?}, onEvent: Channel} -> rid
//   unwatch {rid}
// FileInfo: {isFile, isDirectory, isSymlink, size, mtime, atime, birthtime (milliseconds since
// the epoch or null), readonly, ...}; the times are turned into Date objects here.
var __WENDRO_PLUGIN_FS__ = (function () {
  'use strict';
  if (!window.__WENDRO__) return undefined;
  const core = window.__WENDRO__.core;
  const invoke = core.invoke;

  const SeekMode = Object.freeze({ Start: 0, Current: 1, End: 2 });

  function pathText(path) {
    return path instanceof URL ? path.toString() : path;
  }

  function bytes(data) {
    if (data instanceof Uint8Array) return Array.from(data);
    if (data instanceof ArrayBuffer) return Array.from(new Uint8Array(data));
    if (ArrayBuffer.isView(data)) {
      return Array.from(new Uint8Array(data.buffer, data.byteOffset, data.byteLength));
    }
    return Array.from(data);
  }

  function toUint8Array(value) {
    if (value instanceof ArrayBuffer) return new Uint8Array(value);
    return Uint8Array.from(value || []);
  }

  function toText(value) {
    if (typeof value === 'string') return value;
    return new TextDecoder().decode(toUint8Array(value));
  }

  function parseFileInfo(info) {
    const date = function (t) {
      return t === null || t === undefined ? null : new Date(t);
    };
    return Object.assign({}, info, {
      mtime: date(info.mtime),
      atime: date(info.atime),
      birthtime: date(info.birthtime),
    });
  }

  class FileHandle extends core.Resource {
    read(buffer) {
      if (buffer.byteLength === 0) return Promise.resolve(0);
      return invoke('plugin:fs|read', { rid: this.rid, len: buffer.byteLength }).then(
        function (data) {
          const chunk = toUint8Array(data);
          buffer.set(chunk.subarray(0, buffer.byteLength));
          return chunk.length === 0 ? null : chunk.length;
        }
      );
    }
    seek(offset, whence) {
      return invoke('plugin:fs|seek', { rid: this.rid, offset: offset, whence: whence });
    }
    stat() {
      return invoke('plugin:fs|fstat', { rid: this.rid }).then(parseFileInfo);
    }
    truncate(len) {
      return invoke('plugin:fs|ftruncate', { rid: this.rid, len: len });
    }
    write(data) {
      return invoke('plugin:fs|write', { rid: this.rid, data: bytes(data) });
    }
  }

  function open(path, options) {
    return invoke('plugin:fs|open', { path: pathText(path), options: options }).then(
      function (rid) {
        return new FileHandle(rid);
      }
    );
  }

  function create(path, options) {
    return invoke('plugin:fs|create', { path: pathText(path), options: options }).then(
      function (rid) {
        return new FileHandle(rid);
      }
    );
  }

  function readTextFileLines(path, options) {
    return invoke('plugin:fs|read_text_file_lines', {
      path: pathText(path),
      options: options,
    }).then(function (rid) {
      const lines = {
        rid: rid,
        next: function () {
          return invoke('plugin:fs|read_text_file_lines_next', { rid: rid }).then(
            function (line) {
              return line === null || line === undefined
                ? { done: true, value: null }
                : { done: false, value: line };
            }
          );
        },
      };
      lines[Symbol.asyncIterator] = function () {
        return lines;
      };
      return lines;
    });
  }

  function watch(paths, cb, options) {
    const opts = Object.assign({ recursive: false, delayMs: 2000 }, options);
    const onEvent = new core.Channel(cb);
    return invoke('plugin:fs|watch', {
      paths: [].concat(paths).map(pathText),
      options: opts,
      onEvent: onEvent,
    }).then(function (rid) {
      return function () {
        return invoke('plugin:fs|unwatch', { rid: rid });
      };
    });
  }

  const api = {
    SeekMode: SeekMode,
    BaseDirectory: window.__WENDRO__.path.BaseDirectory,
    FileHandle: FileHandle,
    open: open,
    create: create,
    readFile: function (path, options) {
      return invoke('plugin:fs|read_file', { path: pathText(path), options: options }).then(
        toUint8Array
      );
    },
    readTextFile: function (path, options) {
      return invoke('plugin:fs|read_text_file', { path: pathText(path), options: options }).then(
        toText
      );
    },
    readTextFileLines: readTextFileLines,
    writeFile: function (path, data, options) {
      return invoke('plugin:fs|write_file', {
        path: pathText(path),
        data: bytes(data),
        options: options,
      });
    },
    writeTextFile: function (path, data, options) {
      return invoke('plugin:fs|write_text_file', {
        path: pathText(path),
        data: data,
        options: options,
      });
    },
    exists: function (path, options) {
      return invoke('plugin:fs|exists', { path: pathText(path), options: options });
    },
    mkdir: function (path, options) {
      return invoke('plugin:fs|mkdir', { path: pathText(path), options: options });
    },
    readDir: function (path, options) {
      return invoke('plugin:fs|read_dir', { path: pathText(path), options: options });
    },
    remove: function (path, options) {
      return invoke('plugin:fs|remove', { path: pathText(path), options: options });
    },
    rename: function (oldPath, newPath, options) {
      return invoke('plugin:fs|rename', {
        oldPath: pathText(oldPath),
        newPath: pathText(newPath),
        options: options,
      });
    },
    copyFile: function (fromPath, toPath, options) {
      return invoke('plugin:fs|copy_file', {
        fromPath: pathText(fromPath),
        toPath: pathText(toPath),
        options: options,
      });
    },
    stat: function (path, options) {
      return invoke('plugin:fs|stat', { path: pathText(path), options: options }).then(
        parseFileInfo
      );
    },
    lstat: function (path, options) {
      return invoke('plugin:fs|lstat', { path: pathText(path), options: options }).then(
        parseFileInfo
      );
    },
    size: function (path, options) {
      return invoke('plugin:fs|size', { path: pathText(path), options: options });
    },
    truncate: function (path, len, options) {
      return invoke('plugin:fs|truncate', { path: pathText(path), len: len, options: options });
    },
    watch: watch,
    watchImmediate: function (paths, cb, options) {
      return watch(paths, cb, Object.assign({}, options, { delayMs: undefined }));
    },
  };
  Object.defineProperty(window.__WENDRO__, 'fs', { value: Object.freeze(api), enumerable: true });
  return api;
})();
