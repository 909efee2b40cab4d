// Sends page calls to the native side: first as POST requests on the "ipc" URL scheme and,
// once such a request has failed in this document, as script messages.
//
// Every call carries this document's page key, which the bridge's relay makes and hands
// over by an event on the document. Calls made before it has come wait for it.
(function () {
  const processIpcMessage = __TEMPLATE_process_ipc_message__;
  const osName = __TEMPLATE_os_name__;
  const fetchChannelDataCommand = __TEMPLATE_fetch_channel_data_command__;
  const keyEvent = __TEMPLATE_key_event__;
  const keyRequestEvent = __TEMPLATE_key_request_event__;

  let invokeKey = null;
  let waitingForKey = [];
  document.addEventListener(keyEvent, function (e) {
    if (typeof e.detail !== 'string') return;
    invokeKey = e.detail;
    const waiting = waitingForKey;
    waitingForKey = [];
    for (const message of waiting) sendIpcMessage(message);
  });
  // The relay may have run first and announced its key before this script listened.
  document.dispatchEvent(new CustomEvent(keyRequestEvent));

  let customProtocolIpcFailed = false;

  // The scheme URL of each command, made once: a page calls few commands, many times. A
  // page that calls more than kMaxCachedUrls of them gets the rest made on every call.
  const kMaxCachedUrls = 64;
  const commandUrls = new Map();

  function commandUrl(cmd) {
    let url = commandUrls.get(cmd);
    if (url === undefined) {
      url = window.__WENDRO_INTERNALS__.convertFileSrc(cmd, 'ipc');
      if (commandUrls.size < kMaxCachedUrls) commandUrls.set(cmd, url);
    }
    return url;
  }

  // On Linux every call tries the URL scheme first; elsewhere the channel fetch could not.
  function canUseCustomProtocol(cmd) {
    return osName === 'linux' || cmd !== fetchChannelDataCommand;
  }

  function sendIpcMessage(message) {
    if (invokeKey === null) {
      waitingForKey.push(message);
      return;
    }
    const { cmd, callback, error, payload, options } = message;

    if (!customProtocolIpcFailed && canUseCustomProtocol(cmd)) {
      const { contentType, data } = processIpcMessage(payload);
      // The four call headers replace headers of the same names from `options`.
      const callHeaders = {
        'Content-Type': contentType,
        'Wendro-Callback': String(callback),
        'Wendro-Error': String(error),
        'Wendro-Invoke-Key': invokeKey,
      };
      let headers = callHeaders;
      if (options && options.headers) {
        headers = new Headers(options.headers);
        for (const name in callHeaders) headers.set(name, callHeaders[name]);
      }
      let id = error;
      fetch(commandUrl(cmd), {
        method: 'POST',
        body: data,
        headers: headers,
      })
        .then(function (response) {
          const responseHeaders = response.headers;
          if (responseHeaders.get('Wendro-Response') === 'ok') id = callback;
          // The media type is what comes before a first comma.
          const type = responseHeaders.get('content-type') || '';
          const comma = type.indexOf(',');
          const contentType = comma < 0 ? type : type.slice(0, comma);
          if (contentType === 'application/json') return response.json();
          if (contentType === 'text/plain') return response.text();
          return response.arrayBuffer();
        })
        .then(
          function (value) {
            // Outside the failure path: a throwing page handler must not resend the call.
            window.__WENDRO_INTERNALS__.runCallback(id, value);
          },
          function (e) {
            console.warn(
              'IPC custom protocol failed, Wendro will now use the postMessage interface instead',
              e
            );
            customProtocolIpcFailed = true;
            sendIpcMessage(message);
          }
        );
      return;
    }

    const { data } = processIpcMessage({
      cmd: cmd,
      callback: callback,
      error: error,
      options: Object.assign({}, options, { customProtocolIpcBlocked: customProtocolIpcFailed }),
      payload: payload,
      __WENDRO_INVOKE_KEY__: invokeKey,
    });
    window.ipc.postMessage(data);
  }

  Object.defineProperty(window.__WENDRO_INTERNALS__, 'postMessage', { value: sendIpcMessage });
})();
