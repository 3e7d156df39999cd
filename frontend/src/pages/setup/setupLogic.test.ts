import { describe, expect, it } from 'vitest';
import type { ScriptAssetNode } from '../../api';
import {
  addPendingDrivers,
  baseName,
  decideReentry,
  deletionName,
  driverRemovalText,
  editionOptions,
  isPrepared,
  mergeReattached,
  normalizeIsoInfo,
  updateCatalogUrl,
  type ReentryStatuses,
} from './setupLogic';

const win11 = { OS: 'Windows 11', Version: '10.0.22631.2861', Build: '22631', Architecture: 'x64' };

describe('Update Catalog link', () => {
  it('searches for the quoted OS, the build and the architecture', () => {
    const url = updateCatalogUrl(win11, 'https://catalog.example/Search.aspx');
    expect(url).toBe('https://catalog.example/Search.aspx?q=%22Windows+11%22+22631+x64');
    expect(new URL(url!).searchParams.get('q')).toBe('"Windows 11" 22631 x64');
  });

  it('encodes characters that would break the query', () => {
    const url = updateCatalogUrl({ ...win11, OS: 'Windows & Co', Architecture: 'arm64' }, 'https://c.example/s');
    expect(new URL(url!).searchParams.get('q')).toBe('"Windows & Co" 22631 arm64');
    expect(url).not.toContain('&Co');
  });

  it.each([
    ['OS', { ...win11, OS: 'Unknown' }],
    ['build', { ...win11, Build: 'Unknown' }],
    ['architecture', { ...win11, Architecture: '' }],
  ])('is not offered while the %s is unknown', (_, info) => {
    expect(updateCatalogUrl(info)).toBeNull();
  });
});

describe('image summary', () => {
  it('counts as prepared exactly when the build is known', () => {
    expect(isPrepared(win11)).toBe(true);
    expect(isPrepared({ ...win11, Build: 'Unknown' })).toBe(false);
    // Other fields may stay unknown on a prepared image.
    expect(isPrepared({ ...win11, OS: 'Unknown', Version: 'Unknown' })).toBe(true);
  });

  it('shows missing and blank fields as Unknown', () => {
    expect(normalizeIsoInfo(null)).toEqual({ OS: 'Unknown', Version: 'Unknown', Build: 'Unknown', Architecture: 'Unknown' });
    expect(normalizeIsoInfo({ OS: 'Windows 11', Build: ' ' })).toEqual({
      OS: 'Windows 11',
      Version: 'Unknown',
      Build: 'Unknown',
      Architecture: 'Unknown',
    });
  });
});

describe('edition drop-down', () => {
  it('labels an edition with its display name, else its name', () => {
    expect(
      editionOptions([
        { index: 1, name: 'Windows 11 Home', displayName: 'Windows 11 Home N' },
        { index: 2, name: 'Windows 11 Pro', displayName: '' },
      ]),
    ).toEqual([
      { value: '1', label: 'Windows 11 Home N' },
      { value: '2', label: 'Windows 11 Pro' },
    ]);
  });
});

describe('ISO names', () => {
  it.each([
    ['/home/me/Downloads/Win11_23H2.iso', 'Win11_23H2.iso'],
    ['C:\\Users\\me\\Win11.iso', 'Win11.iso'],
    ['/tmp/dir/', 'dir'],
  ])('takes the last element of %s', (path, name) => {
    expect(baseName(path)).toBe(name);
  });

  it('deletes a prepared workspace under the name "extracted"', () => {
    expect(deletionName('windows.iso')).toBe('windows.iso');
    expect(deletionName('extracted')).toBe('extracted');
    expect(deletionName('')).toBe('extracted');
  });
});

const statuses = (change: Partial<ReentryStatuses>): ReentryStatuses => ({
  importStatus: { inProgress: false, fileName: 'windows.iso', percent: 100 },
  extractStatus: { inProgress: false, percent: 0 },
  msuStatus: { inProgress: false, injectedFileName: '', injectedAt: '', progress: 0, currentFileName: '' },
  finishedMeanwhile: { import: false, extract: false, msu: false },
  ...change,
});

describe('re-entry', () => {
  it.each([
    ['nothing running', statuses({}), { iso: null, msu: null }],
    [
      'an import',
      statuses({ importStatus: { inProgress: true, fileName: 'w.iso', percent: 42 } }),
      { iso: { kind: 'import', fileName: 'w.iso', percent: 42 }, msu: null },
    ],
    [
      'an extraction, named after the last import',
      statuses({ extractStatus: { inProgress: true, percent: 7 } }),
      { iso: { kind: 'extract', fileName: 'windows.iso', percent: 7 }, msu: null },
    ],
    [
      'an injection beside an extraction',
      statuses({
        extractStatus: { inProgress: true, percent: 7 },
        msuStatus: { inProgress: true, injectedFileName: '', injectedAt: '', progress: 37, currentFileName: 'kb.msu' },
      }),
      {
        iso: { kind: 'extract', fileName: 'windows.iso', percent: 7 },
        msu: { kind: 'msu', fileName: 'kb.msu', percent: 37 },
      },
    ],
    [
      'an import that finished while its status was on the way',
      statuses({
        importStatus: { inProgress: true, fileName: 'w.iso', percent: 99 },
        finishedMeanwhile: { import: true, extract: false, msu: false },
      }),
      { iso: null, msu: null },
    ],
    [
      'an injection that finished meanwhile',
      statuses({
        msuStatus: { inProgress: true, injectedFileName: '', injectedAt: '', progress: 99, currentFileName: 'kb.msu' },
        finishedMeanwhile: { import: false, extract: false, msu: true },
      }),
      { iso: null, msu: null },
    ],
    ['statuses that could not be read', statuses({ importStatus: null, extractStatus: null, msuStatus: null }), { iso: null, msu: null }],
  ])('%s', (_, input, expected) => {
    expect(decideReentry(input)).toEqual(expected);
  });

  it('keeps what a progress event reported while the statuses were read', () => {
    const fromEvent = { kind: 'extract' as const, fileName: '', percent: 12 };
    const fromStatus = { kind: 'extract' as const, fileName: 'windows.iso', percent: 10 };
    expect(mergeReattached(fromEvent, fromStatus, true)).toEqual({ kind: 'extract', fileName: 'windows.iso', percent: 12 });
    // The import ended and the extraction began after the import status was read.
    expect(mergeReattached(fromEvent, { kind: 'import', fileName: 'w.iso', percent: 99 }, true)).toBe(fromEvent);
    expect(mergeReattached(fromEvent, null, true)).toBe(fromEvent);
  });

  it('lets the statuses decide when no event came in meanwhile', () => {
    const stale = { kind: 'extract' as const, fileName: 'old.iso', percent: 80 };
    expect(mergeReattached(stale, null, false)).toBeNull();
    const fresh = { kind: 'extract' as const, fileName: 'new.iso', percent: 3 };
    expect(mergeReattached(stale, fresh, false)).toBe(fresh);
  });
});

const node = (name: string, isDirectory: boolean): ScriptAssetNode => ({
  name,
  isDirectory,
  relativePath: name,
  children: [],
});

describe('pending WinPE drivers', () => {
  it('pairs described nodes with their non-blank paths', () => {
    const added = addPendingDrivers([], ['/d/Storage', '  ', '/d/net.inf'], [node('Storage', true), node('net.inf', false)]);
    expect(added.map((entry) => [entry.sourcePath, entry.node.name])).toEqual([
      ['/d/Storage', 'Storage'],
      ['/d/net.inf', 'net.inf'],
    ]);
  });

  it('replaces an entry of the same name in any letter case', () => {
    const first = addPendingDrivers([], ['/a/Drivers'], [node('Drivers', true)]);
    const second = addPendingDrivers(first, ['/b/drivers', '/b/x.inf'], [node('drivers', true), node('x.inf', false)]);
    expect(second.map((entry) => entry.sourcePath)).toEqual(['/b/drivers', '/b/x.inf']);
  });
});

describe('driver removal question', () => {
  it('names the folder and warns about every driver inside it', () => {
    expect(driverRemovalText({ name: 'Storage', isDirectory: true })).toBe(
      'This permanently removes the folder "Storage" with every driver file inside it from the following bootable USB that are made.',
    );
  });

  it('names a loose file as a file', () => {
    expect(driverRemovalText({ name: 'net.inf', isDirectory: false })).toBe(
      'This permanently removes the file "net.inf" from the following bootable USB that are made.',
    );
  });
});
