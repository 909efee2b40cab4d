// Page callbacks and invoke, the one entry of every native call.
const osName = __TEMPLATE_os_name__;
const internals = window.__WENDRO_INTERNALS__;
const callbacks = new Map();

// Ids are drawn from the page's cryptographic generator 64 at a time: one call of
// getRandomValues per 32 invokes instead of two typed arrays and two calls per invoke.
const uidPool = new Uint32Array(64);
let uidNext = uidPool.length;

function uid() {
  if (uidNext === uidPool.length) {
    window.crypto.getRandomValues(uidPool);
    uidNext = 0;
  }
  return uidPool[uidNext++];
}

function unregisterCallback(id) {
  callbacks.delete(id);
}

// A random id that is not registered. One can repeat an id still registered (a page with
// 1,000 calls out holds 2,000 of them): that one would be overwritten, and its call's
// answer lost. So it is drawn again.
function freeId() {
  let id = uid();
  while (callbacks.has(id)) id = uid();
  return id;
}

function transformCallback(callback, once) {
  const id = freeId();
  callbacks.set(id, function (data) {
    if (once) unregisterCallback(id);
    return callback && callback(data);
  });
  return id;
}

function runCallback(id, data) {
  const callback = callbacks.get(id);
  if (callback) {
    callback(data);
  } else {
    console.warn(
      '[Wendro] no callback registered under id ' + id + '. This happens when the page was ' +
        'reloaded while a native operation was still running.'
    );
  }
}

// Calls made before `ipc` exists wait here; one timer sends them, in order, once it does.
let queuedCalls = [];
let queueTimer = null;

function sendWhenReady(call) {
  if (internals.ipc) {
    internals.ipc(call);
    return;
  }
  queuedCalls.push(call);
  if (queueTimer !== null) return;
  queueTimer = setInterval(function () {
    if (!internals.ipc) return;
    clearInterval(queueTimer);
    const calls = queuedCalls;
    queuedCalls = [];
    for (const c of calls) internals.ipc(c);
  }, 50);
}

function invoke(cmd, payload, options) {
  if (payload === undefined) payload = {};
  return new Promise(function (resolve, reject) {
    // Whichever of the two callbacks runs first takes both out and settles the promise.
    // They are registered directly, not through transformCallback: a page with many calls
    // out holds half as many functions, and each answer runs one call less.
    const callback = freeId();
    callbacks.set(callback, function (response) {
      callbacks.delete(callback);
      callbacks.delete(error);
      resolve(response);
    });
    const error = freeId();
    callbacks.set(error, function (e) {
      callbacks.delete(callback);
      callbacks.delete(error);
      reject(e);
    });
    sendWhenReady({
      cmd: cmd,
      callback: callback,
      error: error,
      payload: payload,
      options: options,
    });
  });
}

// Linux web views serve custom schemes as "<scheme>://localhost/".
function convertFileSrc(filePath, protocol) {
  if (protocol === undefined) protocol = 'asset';
  void osName;
  return protocol + '://localhost/' + encodeURIComponent(filePath);
}

Object.defineProperty(internals, 'invoke', { value: invoke });
Object.defineProperty(internals, 'transformCallback', { value: transformCallback });
Object.defineProperty(internals, 'unregisterCallback', { value: unregisterCallback });
Object.defineProperty(internals, 'runCallback', { value: runCallback });
Object.defineProperty(internals, 'callbacks', { value: callbacks });
Object.defineProperty(internals, 'convertFileSrc', { value: convertFileSrc });
