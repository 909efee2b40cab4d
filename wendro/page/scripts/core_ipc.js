// Dispatches a call by the bridge pattern.
const pattern = window.__WENDRO_INTERNALS__.__WENDRO_PATTERN__.pattern;
let ipc;
if (pattern === 'brownfield') {
  ipc = function (message) {
    window.__WENDRO_INTERNALS__.postMessage(message);
  };
} else {
  ipc = function () {
    console.error('unsupported IPC pattern "' + pattern + '"; the call is not sent');
  };
}
Object.defineProperty(window.__WENDRO_INTERNALS__, 'ipc', { value: Object.freeze(ipc) });
