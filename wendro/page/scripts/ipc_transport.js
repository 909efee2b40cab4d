// Sends page calls to the native side: first as POST requests on the "ipc" URL scheme and,
// once such a request has failed in this document, as script messages.
(function () {
  const processIpcMessage = __TEMPLATE_process_ipc_message__;
  const osName = __TEMPLATE_os_name__;
  const fetchChannelDataCommand = __TEMPLATE_fetch_channel_data_command__;
  const invokeKey = __TEMPLATE_invoke_key__;

  let customProtocolIpcFailed = false;

  // On Linux every call tries the URL scheme first; elsewhere the channel fetch could not.
  function canUseCustomProtocol(cmd) {
    return osName === 'linux' || cmd !== fetchChannelDataCommand;
  }

  function sendIpcMessage(message) {
    const { cmd, callback, error, payload, options } = message;

    if (!customProtocolIpcFailed && canUseCustomProtocol(cmd)) {
      const { contentType, data } = processIpcMessage(payload);
      const headers = new Headers((options && options.headers) || {});
      headers.set('Content-Type', contentType);
      headers.set('Wendro-Callback', String(callback));
      headers.set('Wendro-Error', String(error));
      headers.set('Wendro-Invoke-Key', invokeKey);
      fetch(window.__WENDRO_INTERNALS__.convertFileSrc(cmd, 'ipc'), {
        method: 'POST',
        body: data,
        headers: headers,
      })
        .then(function (response) {
          const id = response.headers.get('Wendro-Response') === 'ok' ? callback : error;
          const contentType = (response.headers.get('content-type') || '').split(',')[0];
          let body;
          if (contentType === 'application/json') {
            body = response.json();
          } else if (contentType === 'text/plain') {
            body = response.text();
          } else {
            body = response.arrayBuffer();
          }
          return body.then(function (value) {
            return { id: id, value: value };
          });
        })
        .then(
          function (answer) {
            // Outside the failure path: a throwing page handler must not resend the call.
            window.__WENDRO_INTERNALS__.runCallback(answer.id, answer.value);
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
