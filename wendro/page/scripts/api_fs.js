// window.__WENDRO__.fs: files inside the granted directories.
// Paths are texts (a URL is sent as its text); `options` may carry `baseDir`, a BaseDirectory
// number of the path namespace, against which a relative path is resolved.
//   read_file {path, options} -> bytes           read_text_file {path, options} -> text
//   read_text_file_lines {path, options} -> rid  read_text_file_lines_next {rid} -> text|null
//   write_file: the bytes as the raw body, with the headers `path` (percent-encoded) and
//     `options` (percent-encoded JSON {baseDir?, append?, create?, createNew?, mode?});
//     {path, data: number[] | text, options} is read as well
//   write_text_file: as write_file, the text's UTF-8 bytes as the body
//   exists {path, options} -> boolean            mkdir {path, options: {baseDir?, recursive?, mode?}}
//   read_dir {path, options} -> [{name, isDirectory, isFile, isSymlink}]
//   remove {path, options: {baseDir?, recursive?}}
//   rename {oldPath, newPath, options: {oldPathBaseDir?, newPathBaseDir?}}
//   copy_file {fromPath, toPath, options: {fromPathBaseDir?, toPathBaseDir?}}
//   stat/lstat {path, options} -> FileInfo       size {path, options} -> number
//   truncate {path, len, options}                create {path, options} -> rid
//   open {path, options: {baseDir?, read?, write?, append?, truncate?, create?, createNew?,
//     mode?}} -> rid
//   read {rid, len} -> bytes                     write: raw body, header `rid` -> bytes written
//   seek {rid, offset, whence: 0 start|1 current|2 end} -> position
//   fstat {rid} -> FileInfo                      ftruncate {rid, len}
//   watch {paths, options: {baseDir?, recursive?, delayMs?}, onEvent: Channel} -> rid; each
//     change reaches the callback as {type: "create"|"modify"|"remove"|"rename"|"other",
//     paths: [path]}; with delayMs the changes of each period come together at its end
//   unwatch {rid}
// FileInfo: {isFile, isDirectory, isSymlink, size, mtime, atime, birthtime (milliseconds since
// the epoch or null), readonly, ...}; the times are turned into Date objects here.
(function () {
  'use strict';
  if (!window.__WENDRO__) return undefined;
  const core = window.__WENDRO__.core;
  const invoke = core.invoke;

  const SeekMode = Object.freeze({ Start: 0, Current: 1, End: 2 });

  function pathText(path) {
    return path instanceof URL ? path.toString() : path;
  }

  // The data as a Uint8Array, sent as the raw body of a call.
  function body(data) {
    if (data instanceof Uint8Array) return data;
    if (data instanceof ArrayBuffer) return new Uint8Array(data);
    if (ArrayBuffer.isView(data)) {
      return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
    }
    return Uint8Array.from(data);
  }

  // A call whose body is bytes and whose other arguments travel in headers.
  function invokeWithBody(cmd, data, args) {
    const headers = {};
    try {
      Object.keys(args).forEach(function (key) {
        const value = args[key];
        if (value === undefined || value === null) return;
        const text = typeof value === 'string' ? value : JSON.stringify(value);
        headers[key] = encodeURIComponent(text);
      });
      return invoke(cmd, body(data), { headers: headers });
    } catch (e) {
      return Promise.reject(e);
    }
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
      return invoke('plugin:fs|write', body(data), { headers: { rid: String(this.rid) } });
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
      return invokeWithBody('plugin:fs|write_file', data, {
        path: pathText(path),
        options: options,
      });
    },
    writeTextFile: function (path, data, options) {
      return invokeWithBody('plugin:fs|write_text_file', new TextEncoder().encode(data), {
        path: pathText(path),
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
