// Delivers an event sent by the native side to the page listeners named by `ids`.
const eventListenersObject = __TEMPLATE_listeners_object_name__;
Object.defineProperty(window, __TEMPLATE_event_function_name__, {
  value: function (eventData, ids) {
    const registry = window[eventListenersObject];
    const listeners = registry && registry[eventData.event];
    if (!listeners) return;
    for (const id of ids) {
      const listener = listeners[id];
      if (listener) {
        eventData.id = id;
        window.__WENDRO_INTERNALS__.runCallback(listener.handlerId, eventData);
      }
    }
  },
});
