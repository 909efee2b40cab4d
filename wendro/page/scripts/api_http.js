// window.__WENDRO__.http: fetch through the native HTTP client.
//   plugin:http|fetch {clientConfig: {method, url, headers: [name, value][], data: number[]|null,
//     connectTimeout?, maxRedirections?, proxy?}} -> rid of the request
//   plugin:http|fetch_send {rid} -> {status, statusText, url, headers: [name, value][], rid}
//   plugin:http|fetch_read_body {rid} -> the whole body as bytes
//   plugin:http|fetch_cancel {rid}; plugin:http|fetch_cancel_body {rid}
var __WENDRO_PLUGIN_HTTP__ = (function () {
  'use strict';
  if (!window.__WENDRO__) return undefined;
  const invoke = window.__WENDRO__.core.invoke;
  const ERROR_REQUEST_CANCELLED = 'Request cancelled';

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
    let rid = null;
    let responseRid = null;
    let aborted = false;
    const onAbort = function () {
      aborted = true;
      if (responseRid !== null) {
        invoke('plugin:http|fetch_cancel_body', { rid: responseRid }).catch(function () {});
      } else if (rid !== null) {
        invoke('plugin:http|fetch_cancel', { rid: rid }).catch(function () {});
      }
    };
    if (signal) signal.addEventListener('abort', onAbort);
    const checkAborted = function () {
      if (aborted) throw new Error(ERROR_REQUEST_CANCELLED);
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
        responseRid = res.rid;
        checkAborted();
        const nullBody = [101, 103, 204, 205, 304].includes(res.status);
        const body = nullBody
          ? Promise.resolve(null)
          : invoke('plugin:http|fetch_read_body', { rid: res.rid }).then(function (bytes) {
              return new Uint8Array(bytes);
            });
        return body.then(function (b) {
          checkAborted();
          const response = new Response(b, {
            status: res.status,
            statusText: res.statusText,
            headers: res.headers,
          });
          Object.defineProperty(response, 'url', { value: res.url });
          return response;
        });
      })
      .finally(function () {
        if (signal) signal.removeEventListener('abort', onAbort);
      });
  }

  const api = { fetch: fetch };
  Object.defineProperty(window.__WENDRO__, 'http', { value: Object.freeze(api), enumerable: true });
  return api;
})();
