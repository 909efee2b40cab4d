// Marks the page as one of ours and creates the holder of the bridge functions.
Object.defineProperty(window, 'isWendro', { value: true });
if (!('__WENDRO_INTERNALS__' in window)) {
  Object.defineProperty(window, '__WENDRO_INTERNALS__', { value: { plugins: {} } });
}
