// window.__WENDRO__ itself: every namespace, frozen, under its name.

const api = {
  app: app,
  core: core,
  dpi: dpi,
  event: event,
  image: image,
  menu: menu,
  mocks: mocks,
  path: path,
  tray: tray,
  webview: webview,
  webviewWindow: webviewWindow,
  window: window_,
};
const root = {};
for (const name of Object.keys(api)) {
  Object.defineProperty(root, name, { value: Object.freeze(api[name]), enumerable: true });
}
Object.defineProperty(window, '__WENDRO__', { value: root });
