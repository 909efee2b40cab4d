// window.ipc: the raw script-message channel. Messages go, as text, to the bridge's relay
// (an event on this document), which hands them to the web view's "ipc" handler.
//
// The texts posted in one task go over together: the first queues a microtask, and that
// hands the relay the whole list in one event (one text alone goes as it is, in the
// event for one message). A page that makes 1,000 calls at once then pays for one event
// instead of 1,000. A message that is not text goes alone, after those before it, as it
// always has.
(function () {
  const dispatch = EventTarget.prototype.dispatchEvent;
  const Custom = CustomEvent;
  const later = queueMicrotask;
  const doc = document;
  const messageEvent = __TEMPLATE_message_event__;
  const messagesEvent = __TEMPLATE_messages_event__;

  let pending = [];
  function send(name, detail) {
    dispatch.call(doc, new Custom(name, { detail: detail }));
  }
  function flush() {
    const texts = pending;
    if (texts.length === 0) return;
    pending = [];
    if (texts.length === 1) send(messageEvent, texts[0]);
    else send(messagesEvent, texts);
  }

  Object.defineProperty(window, 'ipc', {
    value: Object.freeze({
      postMessage: function (message) {
        if (typeof message !== 'string') {
          flush();
          send(messageEvent, message);
          return;
        }
        if (pending.length === 0) later(flush);
        // By index: the page may have replaced Array.prototype.push.
        pending[pending.length] = message;
      },
    }),
  });
})();
