// The shell as HTML, made when the front end is built (scripts/prerender-shell.mjs): the real
// navigation drawer and a loading page, painted from index.html before the scripts have run.
import { MantineProvider } from '@mantine/core';
import { renderToString } from 'react-dom/server';
import { cssVariablesResolver, theme } from '../theme/theme';
import { FixedNavigationProvider } from './navigation';
import { defaultPage, navEntryFor, pageIds, pathForPage } from './pages';
import { PageLoader, ShellFrame } from './Shell';
import { bootStaticShell, type StaticRoutes } from './staticShell';

/** Marks the pre-rendered shell, so that it can be told apart from the one React renders. */
export const prerenderedAttribute = 'data-prerendered';

export function staticRoutes(): StaticRoutes {
  const routes: StaticRoutes = { paths: {}, entries: {}, fallbackEntry: navEntryFor(defaultPage) };
  for (const page of pageIds) {
    routes.paths[page] = pathForPage(page);
    routes.entries[pathForPage(page)] = navEntryFor(page);
  }
  return routes;
}

/** The content of the page's root element until React replaces it. */
export function renderStaticShell(): string {
  const markup = renderToString(
    <MantineProvider theme={theme} cssVariablesResolver={cssVariablesResolver} defaultColorScheme="auto">
      <FixedNavigationProvider page={defaultPage}>
        <div {...{ [prerenderedAttribute]: '' }} style={{ display: 'contents' }}>
          <ShellFrame>
            <PageLoader />
          </ShellFrame>
        </div>
      </FixedNavigationProvider>
    </MantineProvider>,
  );
  const boot = `(${bootStaticShell.toString()})(document.querySelector('[${prerenderedAttribute}]'), ${JSON.stringify(staticRoutes())});`;
  return `${markup}<script>${boot}</script>`;
}
