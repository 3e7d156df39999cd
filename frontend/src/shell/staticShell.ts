// The navigation drawer is rendered into index.html when the front end is built, so the window
// shows it before the scripts have loaded. Until React takes the page over, this keeps that copy
// honest: it highlights the entry of the page in the address, and a click on an entry moves the
// address there, which is the page React then opens.
//
// Runs as an inline script made from this function's source: it may use nothing outside itself.

export interface StaticRoutes {
  /** Address of each page that has an entry, by page id. */
  paths: Record<string, string>;
  /** Highlighted entry for each known address. */
  entries: Record<string, string>;
  /** Highlighted entry for any other address. */
  fallbackEntry: string;
}

export function bootStaticShell(shell: Element | null, routes: StaticRoutes): void {
  if (!shell) return;
  const mark = () => {
    const entry = routes.entries[window.location.pathname] ?? routes.fallbackEntry;
    shell.querySelectorAll('[data-page]').forEach((link) => {
      if (link.getAttribute('data-page') === entry) {
        link.setAttribute('data-active', 'true');
        link.setAttribute('aria-current', 'page');
      } else {
        link.removeAttribute('data-active');
        link.removeAttribute('aria-current');
      }
    });
  };
  mark();
  shell.addEventListener('click', (event) => {
    const link = (event.target as Element).closest('[data-page]');
    const path = link && routes.paths[link.getAttribute('data-page') ?? ''];
    if (!path) return;
    if (path !== window.location.pathname) window.history.pushState(null, '', path);
    mark();
  });
}
