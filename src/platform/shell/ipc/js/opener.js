// The page side of the "opener" plugin: links that would open a new window go to the system's handler.
//
// A click with the primary button (no Meta or Alt key, not already handled by the page) on a link that
// has an address and either targets "_blank" or is clicked with Ctrl or Shift, when the address's scheme
// is http:, https:, mailto: or tel:, is cancelled here and the address is opened with the system's default
// handler instead. Every other click (a plain link, a blob: download, a file: link) is left to the view.
//
//   __VELKAR__.opener.openUrl(url)            -> Promise<null>  (the grant allows these four schemes only)
//   __VELKAR__.opener.revealItemInDir(path)   -> Promise<null>  shows the file in the file manager
(() => {
  'use strict';
  const velkar = window.__VELKAR__;
  if (!velkar || velkar.opener) return;
  const invoke = velkar.invoke;
  const SCHEMES = ['http:', 'https:', 'mailto:', 'tel:'];

  const opener = Object.freeze({
    openUrl: (url) => invoke('plugin:opener|open_url', { url: String(url) }),
    revealItemInDir: (path) => invoke('plugin:opener|reveal_item_in_dir', { path: String(path) }),
  });
  Object.defineProperty(velkar, 'opener', { value: opener, enumerable: true });

  const linkOf = (event) => {
    const path = typeof event.composedPath === 'function' ? event.composedPath() : [event.target];
    for (const node of path) {
      if (node instanceof HTMLAnchorElement || node instanceof HTMLAreaElement) return node;
    }
    return null;
  };

  // Bubbling phase on purpose: a page handler that cancels the click wins.
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = linkOf(event);
    if (!link || !link.href) return;
    if (link.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try {
      url = new URL(link.href, document.baseURI);
    } catch {
      return;
    }
    if (!SCHEMES.includes(url.protocol)) return;
    event.preventDefault();
    opener.openUrl(url.href).catch((error) => console.error(error));
  });
})();
