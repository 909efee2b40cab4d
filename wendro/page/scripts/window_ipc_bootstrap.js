// window.ipc: the raw script-message channel. Messages go, as text, to the bridge's relay
// (an event on this document), which hands them to the web view's "ipc" handler.
//
// The first text of a task goes at once, in the event for one message, as it always has.
// Texts posted after it in the same task wait, and go together in one event as a list,
// up to kGroup at a time; a microtask sends what is left when the task's code is done. A
// page that makes 1,000 calls at once then pays for a few dozen events instead of 1,000,
// and the native side starts on the first calls while the page still makes the rest. A
// message that is not text goes alone, after those before it, as it always has.
(function () {
  const dispatch = EventTarget.prototype.dispatchEvent;
  const Custom = CustomEvent;
  const later = queueMicrotask;
  const doc = document;
  const messageEvent = __TEMPLATE_message_event__;
  const messagesEvent = __TEMPLATE_messages_event__;
  const kGroup = 32;

  let pending = [];
  let gathering = false;  // a microtask sends what is pending once the task's code is done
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
  function endOfTask() {
    gathering = false;
    flush();
  }

  Object.defineProperty(window, 'ipc', {
    value: Object.freeze({
      postMessage: function (message) {
        if (typeof message !== 'string') {
          flush();
          send(messageEvent, message);
          return;
        }
        if (!gathering) {
          gathering = true;
          later(endOfTask);
          send(messageEvent, message);
          return;
        }
        // By index: the page may have replaced Array.prototype.push.
        pending[pending.length] = message;
        if (pending.length === kGroup) flush();
      },
    }),
  });
})();
