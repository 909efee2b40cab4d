// The bridge's relay, run in a script world of its own in the top frame of a page whose
// origin holds grants. The web view's message handlers exist in this world only, so only
// this script can reach them: the page hands its calls over through events on its own
// document, which no frame of another origin can reach.
//
// The relay makes the document's page key (16 random bytes, Z85), registers it with the
// native side and hands it to the page's transport. A page restored from the back-forward
// cache is a new document for the native side and gets a new key.
(function () {
  const handlers = window.webkit.messageHandlers;
  const callHandler = handlers[__TEMPLATE_call_handler__];
  const keyHandler = handlers[__TEMPLATE_key_handler__];
  const messageEvent = __TEMPLATE_message_event__;
  const messagesEvent = __TEMPLATE_messages_event__;
  const keyEvent = __TEMPLATE_key_event__;
  const keyRequestEvent = __TEMPLATE_key_request_event__;
  const alphabet =
    '0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#';

  function newKey() {
    const bytes = window.crypto.getRandomValues(new Uint8Array(16));
    let key = '';
    for (let i = 0; i < 16; i += 4) {
      let value = ((bytes[i] << 24) | (bytes[i + 1] << 16) | (bytes[i + 2] << 8) | bytes[i + 3]) >>> 0;
      let group = '';
      for (let j = 0; j < 5; j++) {
        group = alphabet[value % 85] + group;
        value = Math.floor(value / 85);
      }
      key += group;
    }
    return key;
  }

  let key = null;
  function announce() {
    document.dispatchEvent(new CustomEvent(keyEvent, { detail: key }));
  }
  function renew() {
    key = newKey();
    keyHandler.postMessage(key);
    announce();
  }

  document.addEventListener(messageEvent, function (e) {
    callHandler.postMessage(String(e.detail));
  });
  // Several texts of the page at once, in order. The list reaches this world as a copy
  // (WebKit clones an event's object detail for another world), so nothing of the page's
  // runs while it is read here.
  document.addEventListener(messagesEvent, function (e) {
    const texts = e.detail;
    if (!Array.isArray(texts)) return;
    for (let i = 0; i < texts.length; i++) callHandler.postMessage(String(texts[i]));
  });
  document.addEventListener(keyRequestEvent, announce);
  window.addEventListener('pageshow', function (e) {
    if (e.persisted) renew();
  });
  renew();
})();
