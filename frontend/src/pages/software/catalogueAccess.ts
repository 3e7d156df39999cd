// Where search and package details come from. winget answers when it is installed; without it
// the service reads the catalogue's published index, and only a failed lookup shows whether that
// index can be reached.

export type CatalogueAccess = 'checking' | 'winget' | 'index' | 'unreachable';

export type LookupOutcome = 'none' | 'ok' | 'failed';

/** `wingetInstalled` is null until the service answered. */
export function catalogueAccess(wingetInstalled: boolean | null, lastLookup: LookupOutcome): CatalogueAccess {
  if (wingetInstalled === null) return 'checking';
  // With winget present a failed search is that search's error, not a missing catalogue.
  if (wingetInstalled) return 'winget';
  return lastLookup === 'failed' ? 'unreachable' : 'index';
}

export const catalogueTexts = {
  winget: 'Searching with winget',
  index: 'winget is not installed: searching the public catalogue index',
  checking: 'Looking for winget…',
  unreachableTitle: 'The software catalogue cannot be reached',
  unreachable:
    'Neither winget nor the public catalogue index can be reached, so packages cannot be searched or looked up. Downloaded software below can still be opened and deleted.',
} as const;
