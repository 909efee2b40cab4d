// window.__WENDRO__.opener: URLs and files in the desktop's default programs.
//   plugin:opener|open_url {url, with?}; plugin:opener|open_path {path, with?};
//   plugin:opener|reveal_item_in_dir {paths}
(function () {
  'use strict';
  if (!window.__WENDRO__) return undefined;
  const invoke = window.__WENDRO__.core.invoke;
  const api = {
    openUrl: function (url, openWith) {
      return invoke('plugin:opener|open_url', { url: String(url), with: openWith });
    },
    openPath: function (path, openWith) {
      return invoke('plugin:opener|open_path', { path: path, with: openWith });
    },
    revealItemInDir: function (path) {
      return invoke('plugin:opener|reveal_item_in_dir', {
        paths: Array.isArray(path) ? path : [path],
      });
    },
  };
  Object.defineProperty(window.__WENDRO__, 'opener', {
    value: Object.freeze(api),
    enumerable: true,
  });
  return api;
})();
