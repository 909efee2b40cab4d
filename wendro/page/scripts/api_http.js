// window.__WENDRO__.http: fetch through the native HTTP client.
//   plugin:http|fetch {clientConfig: {method, url, headers: [name, value][], data: number[]|null,
//     connectTimeout?, maxRedirections?, proxy?}} -> rid of the request
//   plugin:http|fetch_send {rid} -> {status, statusText, url, headers: [name, value][], rid}
//     (rid: the body's record)
//   plugin:http|fetch_read_body {rid} -> the next piece of the body as bytes; empty at the end
//   plugin:http|fetch_cancel {rid}; plugin:http|fetch_cancel_body {rid}
// The answer is a page Response as soon as the head is in; its body streams from the shell.
(function () {
  'use strict';
  if (!window.__WENDRO__) return undefined;
  const invoke = window.__WENDRO__.core.invoke;
  const ERROR_REQUEST_CANCELLED = 'Request cancelled';
  const NULL_BODY_STATUS = [101, 103, 204, 205, 304];

  function cancelBody(rid) {
    return invoke('plugin:http|fetch_cancel_body', { rid: rid }).catch(function () {});
  }

  // The body as a stream: each pull reads the next piece the shell holds.
  function bodyStream(rid, state) {
    return new ReadableStream({
      pull: function (controller) {
        return invoke('plugin:http|fetch_read_body', { rid: rid }).then(
          function (bytes) {
            if (state.aborted) throw new Error(ERROR_REQUEST_CANCELLED);
            const piece = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
            if (piece.byteLength === 0) {
              state.done = true;
              controller.close();
            } else {
              controller.enqueue(piece);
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
    const state = { aborted: false, done: false };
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
        let response;
        try {
          response = new Response(nullBody ? null : bodyStream(res.rid, state), {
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
