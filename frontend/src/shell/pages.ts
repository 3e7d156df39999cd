// Page identifiers and the addresses that show them. The address is the page id, so a reload
// keeps the user on the page they were on.

export const pageIds = [
  'setup',
  'scripts',
  'scriptcreate',
  'software',
  'templates',
  'templatecreate',
  'olviagent',
  'flashusb',
  'settings',
] as const;

export type PageId = (typeof pageIds)[number];

export const defaultPage: PageId = 'setup';

/** Hidden page with a live view of the service's events and a file-chooser tryout. */
export const diagnosticsPath = '/diagnostics';

export function isPageId(value: string): value is PageId {
  return (pageIds as readonly string[]).includes(value);
}

export function pageFromPath(pathname: string): PageId {
  const first = pathname.replace(/^\/+/, '').split('/')[0] ?? '';
  return isPageId(first) ? first : defaultPage;
}

export function pathForPage(page: PageId): string {
  return `/${page}`;
}

/** The navigation entry that stays highlighted while a page is open. */
export function navEntryFor(page: PageId): PageId {
  if (page === 'scriptcreate') return 'scripts';
  if (page === 'templatecreate') return 'templates';
  return page;
}
