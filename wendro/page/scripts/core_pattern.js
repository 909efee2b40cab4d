// The bridge pattern, deep-frozen.
const deepFreeze = function (value) {
  if (value !== null && typeof value === 'object' && !Object.isFrozen(value)) {
    Object.freeze(value);
    for (const key of Object.keys(value)) deepFreeze(value[key]);
  }
  return value;
};
Object.defineProperty(window.__WENDRO_INTERNALS__, '__WENDRO_PATTERN__', {
  value: deepFreeze(__TEMPLATE_pattern__),
});
