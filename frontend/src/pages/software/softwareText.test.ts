import { describe, expect, it } from 'vitest';
import { applyProgress, type LiveDownloads } from './downloadProgress';
import { catalogueAccess } from './catalogueAccess';
import { dependenciesText, installerFileName, locationToCopy, progressLabel } from './softwareText';

function download(...steps: ['fetching-manifest' | 'downloading' | 'verifying-hash', number, number][]) {
  return steps.reduce<LiveDownloads>(
    (live, [status, progress, at]) => applyProgress(live, { packageId: 'A', status, progress, error: '' }, at),
    {},
  ).A;
}

describe('progress label', () => {
  it.each([
    [download(['fetching-manifest', 0, 0]), 'Fetching manifests…'],
    [download(['downloading', 5, 0]), 'Downloading…'],
    [download(['downloading', 10, 0], ['downloading', 20, 10_000]), 'Downloading… · about 1 min left'],
    [download(['downloading', 10, 0], ['downloading', 90, 2_000]), 'Downloading… · about 1 s left'],
    [download(['downloading', 10, 0], ['verifying-hash', 50, 4_000]), 'Verifying hash…'],
  ])('%#: %s', (live, text) => {
    expect(progressLabel(live)).toBe(text);
  });
});

describe('texts of a download', () => {
  it.each([
    [[], ''],
    [[{ name: 'VC++ Runtime', version: '14.0' }], 'Also downloaded: VC++ Runtime 14.0'],
    [
      [
        { name: 'B', version: '2.0' },
        { name: 'C', version: '' },
      ],
      'Also downloaded: B 2.0, C',
    ],
  ])('dependencies %j read %j', (packages, text) => {
    expect(dependenciesText(packages)).toBe(text);
  });

  it.each([
    ['Microsoft/VisualStudioCode/1.90.0/VSCodeSetup-x64-1.90.0.exe', 'VSCodeSetup-x64-1.90.0.exe'],
    ['setup.msi', 'setup.msi'],
    ['a\\b\\setup.exe', 'setup.exe'],
    ['', ''],
  ])('installer %j is %j', (path, name) => {
    expect(installerFileName(path)).toBe(name);
  });

  it.each([
    ['failed to open downloaded software location "/data/Softwares/A/B/1.0": no handler', '/data/Softwares/A/B/1.0'],
    ['failed to open downloaded software location "C:\\\\Soft \\"x\\"": denied', 'C:\\Soft "x"'],
    ['downloaded software location "/data/Softwares/A/B/1.0" does not exist', null],
    ['software package "A.B" does not have a completed download', null],
  ])('a folder to copy in %j', (message, folder) => {
    expect(locationToCopy(message)).toBe(folder);
  });
});

describe('where the catalogue comes from', () => {
  it.each([
    [null, 'none', 'checking'],
    [null, 'failed', 'checking'],
    [true, 'none', 'winget'],
    [true, 'failed', 'winget'],
    [false, 'none', 'index'],
    [false, 'ok', 'index'],
    [false, 'failed', 'unreachable'],
  ] as const)('winget %s, last lookup %s: %s', (installed, lookup, access) => {
    expect(catalogueAccess(installed, lookup)).toBe(access);
  });
});
