// window.ipc: the raw script-message channel. Messages go, as text, to the bridge's relay
// (an event on this document), which hands them to the web view's "ipc" handler.
(function () {
  const dispatch = EventTarget.prototype.dispatchEvent;
  const Custom = CustomEvent;
  const doc = document;
  const messageEvent = __TEMPLATE_message_event__;
  Object.defineProperty(window, 'ipc', {
    value: Object.freeze({
      postMessage: function (message) {
        dispatch.call(doc, new Custom(messageEvent, { detail: message }));
      },
    }),
  });
})();
