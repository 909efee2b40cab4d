// Lets the page API drop a listener's callback before it asks the native side to unlisten.
Object.defineProperty(window, '__WENDRO_EVENT_PLUGIN_INTERNALS__', {
  value: {
    unregisterListener: function (event, eventId) {
      const registry = window['__internal_unstable_listeners_object_id__'];
      const listeners = registry && registry[event];
      if (!listeners) return;
      const listener = listeners[eventId];
      if (!listener) return;
      window.__WENDRO_INTERNALS__.unregisterCallback(listener.handlerId);
      delete listeners[eventId];
    },
  },
});
