// Ctrl- or Shift-clicks on web, mail and phone links (and "_blank" links) open in the
// desktop's default program.
const protocols = ['http:', 'https:', 'mailto:', 'tel:'];
window.addEventListener('click', function (e) {
  if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
  const path = typeof e.composedPath === 'function' ? e.composedPath() : [];
  const link = path.find(function (node) {
    return node && typeof node.nodeName === 'string' && node.nodeName.toUpperCase() === 'A';
  });
  if (!link || !link.href) return;
  if (link.target !== '_blank' && !e.ctrlKey && !e.shiftKey) return;
  let url;
  try {
    url = new URL(link.href);
  } catch (_) {
    return;
  }
  if (!protocols.includes(url.protocol)) return;
  e.preventDefault();
  window.__WENDRO_INTERNALS__.invoke('plugin:opener|open_url', { url: url });
});
