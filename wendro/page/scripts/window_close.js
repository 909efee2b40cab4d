// A page's own window.close() asks its window to close, as the window manager does: the
// window's close request then decides (a close-request listener of the page holds it open).
Object.defineProperty(window, 'close', {
  value: function close() {
    window.__WENDRO_INTERNALS__.invoke('plugin:window|close').catch(function () {});
  },
  writable: true,
  configurable: true,
});
