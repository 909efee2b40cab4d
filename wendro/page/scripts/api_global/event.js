// window.__WENDRO__.event.
//
// Argument shapes:
//   event:    listen {event, target, handler}; unlisten {event, eventId}; emit {event, payload};
//             emit_to {target, event, payload}. Targets: {kind: "Any"|"App"} or
//             {kind: "AnyLabel"|"Window"|"Webview"|"WebviewWindow", label}.

const WendroEvent = Object.freeze({
  WINDOW_RESIZED: 'wendro://resize',
  WINDOW_MOVED: 'wendro://move',
  WINDOW_CLOSE_REQUESTED: 'wendro://close-requested',
  WINDOW_DESTROYED: 'wendro://destroyed',
  WINDOW_FOCUS: 'wendro://focus',
  WINDOW_BLUR: 'wendro://blur',
  WINDOW_SCALE_FACTOR_CHANGED: 'wendro://scale-change',
  WINDOW_THEME_CHANGED: 'wendro://theme-changed',
  WINDOW_CREATED: 'wendro://window-created',
  WEBVIEW_CREATED: 'wendro://webview-created',
  DRAG_ENTER: 'wendro://drag-enter',
  DRAG_OVER: 'wendro://drag-over',
  DRAG_DROP: 'wendro://drag-drop',
  DRAG_LEAVE: 'wendro://drag-leave',
});

function eventTarget(target) {
  if (typeof target === 'string') return { kind: 'AnyLabel', label: target };
  if (target !== null && typeof target === 'object') return target;
  return { kind: 'Any' };
}

function unlisten(event, eventId) {
  window.__WENDRO_EVENT_PLUGIN_INTERNALS__.unregisterListener(event, eventId);
  return invoke('plugin:event|unlisten', { event: event, eventId: eventId });
}

function listen(event, handler, options) {
  const target = eventTarget(options && options.target);
  return invoke('plugin:event|listen', {
    event: event,
    target: target,
    handler: transformCallback(handler),
  }).then(function (eventId) {
    return function () {
      return unlisten(event, eventId);
    };
  });
}

function once(event, handler, options) {
  return listen(
    event,
    function (eventData) {
      unlisten(event, eventData.id).catch(function () {});
      handler(eventData);
    },
    options
  );
}

function emit(event, payload) {
  return invoke('plugin:event|emit', { event: event, payload: payload }).then(function () {});
}

function emitTo(target, event, payload) {
  return invoke('plugin:event|emit_to', {
    target: eventTarget(target),
    event: event,
    payload: payload,
  }).then(function () {});
}

const event = {
  WendroEvent: WendroEvent,
  listen: listen,
  once: once,
  emit: emit,
  emitTo: emitTo,
};
