// window.__WENDRO__.http: fetch through the native HTTP client.
//   plugin:http|fetch {clientConfig: {method, url, headers: [name, value][], data: number[]|null,
//     connectTimeout?, maxRedirections?, proxy?}} -> rid of the request
//   plugin:http|fetch_send {rid} -> {status, statusText, url, headers: [name, value][], rid}
//     (rid: the body's record)
//   plugin:http|fetch_read_body {rid} -> the next piece of the body as bytes; empty at the end
//   plugin:http|fetch_read_body {rid, whole: true} -> the rest of the body as bytes, at its end
//   plugin:http|fetch_cancel {rid}; plugin:http|fetch_cancel_body {rid}
// The answer is a page Response as soon as the head is in; its body streams from the shell,
// or comes in one answer when the page reads it whole (arrayBuffer(), text(), ...).
(function () {
  'use strict';
  if (!window.__WENDRO__) return undefined;
  const invoke = window.__WENDRO__.core.invoke;
  const ERROR_REQUEST_CANCELLED = 'Request cancelled';
  const NULL_BODY_STATUS = [101, 103, 204, 205, 304];

  function cancelBody(rid) {
    return invoke('plugin:http|fetch_cancel_body', { rid: rid }).catch(function () {});
  }

  // A body the page dropped unread (a response collected before its end was read) lets the
  // shell drop its record, which holds one of the web view's open requests and what arrived.
  const unreadBodies =
    typeof FinalizationRegistry === 'function'
      ? new FinalizationRegistry(function (held) {
          if (!held.state.done) cancelBody(held.rid);
        })
      : null;

  // The body as a stream: each pull takes the next piece the shell holds and asks for the one
  // after it while the page works on this one. Nothing is asked for before the first pull,
  // so a caller that wants the whole body (wholeBody) gets it in one answer.
  function bodyStream(rid, state) {
    let ahead = null; // the next piece, asked for already
    const readPiece = function () {
      const read = invoke('plugin:http|fetch_read_body', { rid: rid });
      read.catch(function () {}); // heard by the pull that takes it
      return read;
    };
    return new ReadableStream(
      {
        pull: function (controller) {
          const whole = state.whole;
          const read = whole
            ? invoke('plugin:http|fetch_read_body', { rid: rid, whole: true })
            : ahead || readPiece();
          ahead = null;
          return read.then(
            function (bytes) {
              if (state.aborted) throw new Error(ERROR_REQUEST_CANCELLED);
              const piece = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
              if (piece.byteLength !== 0) controller.enqueue(piece);
              if (whole || piece.byteLength === 0) {
                state.done = true;
                controller.close();
              } else {
                ahead = readPiece();
              }
            },
            function (e) {
              state.done = true;
              throw state.aborted ? new Error(ERROR_REQUEST_CANCELLED) : e;
            }
          );
        },
        cancel: function () {
          if (!state.done) return cancelBody(rid);
        },
      },
      { highWaterMark: 0 }
    );
  }

  // The whole body of `response` in one answer from the shell, as a Uint8Array; null when
  // someone has read, locked or cloned the body (the Response's own method then answers).
  function wholeBody(response, stream, state) {
    if (response.bodyUsed || stream.locked || response.body !== stream) return null;
    const reader = stream.getReader();
    state.whole = true;
    return reader.read().then(
      function (r) {
        reader.releaseLock();
        return r.done ? new Uint8Array(0) : r.value;
      },
      function (e) {
        reader.releaseLock();
        throw e;
      }
    );
  }

  // arrayBuffer(), bytes(), text(), json() and blob() of the response read its body whole.
  function readWhole(response, stream, state) {
    const own = function (name, make) {
      const standard = Response.prototype[name];
      if (typeof standard !== 'function') return;
      Object.defineProperty(response, name, {
        configurable: true,
        writable: true,
        value: function () {
          const whole = this === response ? wholeBody(response, stream, state) : null;
          return whole ? whole.then(make) : standard.apply(this, arguments);
        },
      });
    };
    const text = function (bytes) {
      return new TextDecoder().decode(bytes);
    };
    own('arrayBuffer', function (bytes) {
      const all = bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength;
      return all ? bytes.buffer : bytes.slice().buffer;
    });
    own('bytes', function (bytes) {
      return bytes;
    });
    own('text', text);
    own('json', function (bytes) {
      return JSON.parse(text(bytes));
    });
    own('blob', function (bytes) {
      const type = response.headers.get('Content-Type');
      return new Response(bytes, { headers: type === null ? {} : { 'Content-Type': type } }).blob();
    });
  }

  function fetch(input, init) {
    const options = Object.assign({}, init);
    const signal = options.signal;
    if (signal && signal.aborted) return Promise.reject(new Error(ERROR_REQUEST_CANCELLED));
    const maxRedirections = options.maxRedirections;
    const connectTimeout = options.connectTimeout;
    const proxy = options.proxy;
    delete options.maxRedirections;
    delete options.connectTimeout;
    delete options.proxy;
    delete options.signal;

    const request = new Request(input, options);
    const state = { aborted: false, done: false, whole: false };
    let rid = null;
    let bodyRid = null;
    const onAbort = function () {
      state.aborted = true;
      if (bodyRid !== null) {
        if (!state.done) cancelBody(bodyRid);
      } else if (rid !== null) {
        invoke('plugin:http|fetch_cancel', { rid: rid }).catch(function () {});
      }
    };
    if (signal) signal.addEventListener('abort', onAbort);
    const checkAborted = function () {
      if (state.aborted) throw new Error(ERROR_REQUEST_CANCELLED);
    };

    return request
      .arrayBuffer()
      .then(function (buffer) {
        checkAborted();
        const data = buffer.byteLength ? Array.from(new Uint8Array(buffer)) : null;
        return invoke('plugin:http|fetch', {
          clientConfig: {
            method: request.method,
            url: request.url,
            headers: Array.from(request.headers.entries()),
            data: data,
            maxRedirections: maxRedirections,
            connectTimeout: connectTimeout,
            proxy: proxy,
          },
        });
      })
      .then(function (id) {
        rid = id;
        checkAborted();
        return invoke('plugin:http|fetch_send', { rid: rid });
      })
      .then(function (res) {
        bodyRid = res.rid;
        checkAborted();
        const nullBody = NULL_BODY_STATUS.includes(res.status) || request.method === 'HEAD';
        const stream = nullBody ? null : bodyStream(res.rid, state);
        let response;
        try {
          response = new Response(stream, {
            status: res.status,
            statusText: res.statusText,
            headers: res.headers,
          });
        } catch (e) {
          cancelBody(res.rid);
          throw e;
        }
        // Nothing will read a null body: let the shell drop its record.
        if (nullBody) {
          state.done = true;
          cancelBody(res.rid);
        }
        if (stream) {
          readWhole(response, stream, state);
          if (unreadBodies) unreadBodies.register(stream, { rid: res.rid, state: state });
        }
        Object.defineProperty(response, 'url', { value: res.url });
        if (res.url !== request.url) Object.defineProperty(response, 'redirected', { value: true });
        return response;
      })
      .catch(function (e) {
        if (state.aborted) throw new Error(ERROR_REQUEST_CANCELLED);
        throw e;
      })
      .finally(function () {
        if (signal && (state.done || bodyRid === null)) signal.removeEventListener('abort', onAbort);
      });
  }

  const api = { fetch: fetch };
  Object.defineProperty(window.__WENDRO__, 'http', { value: Object.freeze(api), enumerable: true });
  return api;
})();
