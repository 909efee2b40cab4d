// Elements marked with data-wendro-drag-region move the window (one click) or toggle its
// maximisation (double click).
const attribute = 'data-wendro-drag-region';
document.addEventListener('mousedown', function (e) {
  const target = e.target;
  if (!target || typeof target.getAttribute !== 'function') return;
  const value = target.getAttribute(attribute);
  if (value === null || value === 'false') return;
  if (e.button !== 0 || (e.detail !== 1 && e.detail !== 2)) return;
  e.preventDefault();
  e.stopImmediatePropagation();
  const cmd = e.detail === 2 ? 'internal_toggle_maximize' : 'start_dragging';
  window.__WENDRO_INTERNALS__.invoke('plugin:window|' + cmd);
});
