// Links with target "_blank" go to the program-execution plug-in instead of a new web view.
const protocols = ['http://', 'https://', 'mailto:', 'tel:'];
function onClick(e) {
  const link = e.target && typeof e.target.closest === 'function' ? e.target.closest('a') : null;
  if (!link) return;
  const href = link.href;
  if (!href || link.target !== '_blank') return;
  if (!protocols.some(function (p) { return href.startsWith(p); })) return;
  window.__WENDRO_INTERNALS__.invoke('plugin:shell|open', { path: href });
  e.preventDefault();
}
function attach() {
  if (document.body) document.body.addEventListener('click', onClick);
}
if (document.readyState === 'interactive' || document.readyState === 'complete') {
  attach();
} else {
  window.addEventListener('DOMContentLoaded', attach);
}
