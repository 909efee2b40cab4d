// window.__WENDRO__.autostart: start at login.
//   plugin:autostart|enable {}, plugin:autostart|disable {}, plugin:autostart|is_enabled {}
(function () {
  'use strict';
  if (!window.__WENDRO__) return undefined;
  const invoke = window.__WENDRO__.core.invoke;
  const api = {
    enable: function () {
      return invoke('plugin:autostart|enable').then(function () {});
    },
    disable: function () {
      return invoke('plugin:autostart|disable').then(function () {});
    },
    isEnabled: function () {
      return invoke('plugin:autostart|is_enabled');
    },
  };
  Object.defineProperty(window.__WENDRO__, 'autostart', {
    value: Object.freeze(api),
    enumerable: true,
  });
  return api;
})();
