// Path separators of this platform.
Object.defineProperty(window.__WENDRO_INTERNALS__.plugins, 'path', {
  value: Object.freeze({ sep: '/', delimiter: ':' }),
});
