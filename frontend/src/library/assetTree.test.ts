import { describe, expect, it } from 'vitest';
import type { Script, ScriptAssetNode } from '../api';
import {
  describedEntries,
  fileCount,
  installerCount,
  mergeEntries,
  pendingAssets,
  storedAssetEntries,
  type AssetEntry,
} from './assetTree';

const file = (name: string, relativePath = ''): ScriptAssetNode => ({
  name,
  isDirectory: false,
  relativePath,
  children: [],
});
const folder = (name: string, relativePath: string, children: ScriptAssetNode[]): ScriptAssetNode => ({
  name,
  isDirectory: true,
  relativePath,
  children,
});

const stored: Script = {
  id: 'script-0123',
  name: 'Office',
  autoSoftwareInstall: false,
  assets: [
    { fileName: 'setup.exe', location: 'custom/Office/setup.exe' },
    { fileName: 'setup.xml', location: 'custom/Office/config/setup.xml' },
    { fileName: 'deep.txt', location: 'custom/Office/config/more/deep.txt' },
  ],
};

// What DescribeAssetPaths answers for a dropped folder and a dropped file.
const droppedFolder = folder('Drivers', '', [
  folder('net', 'net', [file('net.inf', 'net/net.inf')]),
  folder('empty', 'empty', []),
  file('readme.txt', 'readme.txt'),
]);

describe('stored assets', () => {
  it('rebuilds the folder tree, folders first', () => {
    const entries = storedAssetEntries(stored);
    expect(entries.map((entry) => [entry.node.name, entry.node.isDirectory, entry.sourcePath])).toEqual([
      ['config', true, ''],
      ['setup.exe', false, ''],
    ]);
    const config = entries[0].node;
    expect(config.children.map((child) => [child.name, child.relativePath])).toEqual([
      ['more', 'more'],
      ['setup.xml', 'setup.xml'],
    ]);
    expect(config.children[0].children[0].relativePath).toBe('more/deep.txt');
  });

  it('keeps their places under the (possibly new) name and sends no source', () => {
    expect(pendingAssets(storedAssetEntries(stored), 'Office 365')).toEqual([
      { fileName: 'deep.txt', location: 'custom/Office 365/config/more/deep.txt', sourcePath: '' },
      { fileName: 'setup.xml', location: 'custom/Office 365/config/setup.xml', sourcePath: '' },
      { fileName: 'setup.exe', location: 'custom/Office 365/setup.exe', sourcePath: '' },
    ]);
  });
});

describe('chosen assets', () => {
  it('pairs each non-blank path with its node and sends every file leaf with its source', () => {
    const entries = describedEntries(
      ['/home/u/Drivers', '  ', ' /home/u/tool.msi '],
      [droppedFolder, file('tool.msi')],
    );
    expect(entries.map((entry) => entry.sourcePath)).toEqual(['/home/u/Drivers', '/home/u/tool.msi']);
    expect(pendingAssets(entries, 'Net Tools')).toEqual([
      { fileName: 'net.inf', location: 'custom/Net Tools/net/net.inf', sourcePath: '/home/u/Drivers/net/net.inf' },
      { fileName: 'readme.txt', location: 'custom/Net Tools/readme.txt', sourcePath: '/home/u/Drivers/readme.txt' },
      { fileName: 'tool.msi', location: 'custom/Net Tools/tool.msi', sourcePath: '/home/u/tool.msi' },
    ]);
  });

  it('joins sources with the separator of the chosen path', () => {
    const [entry] = describedEntries(['C:\\Drivers\\'], [droppedFolder]);
    expect(pendingAssets([entry], 'X').map((asset) => asset.sourcePath)).toEqual([
      'C:\\Drivers\\net\\net.inf',
      'C:\\Drivers\\readme.txt',
    ]);
  });

  it('replaces an entry of the same source or the same top-level file name, keeping the rest', () => {
    const current = storedAssetEntries(stored);
    const [again] = describedEntries(['/tmp/Setup.EXE'], [file('Setup.EXE')]);
    const merged = mergeEntries(current, [again]);
    expect(merged.map((entry) => entry.node.name)).toEqual(['config', 'Setup.EXE']);
    const [folderAgain] = describedEntries(['/home/u/Drivers'], [droppedFolder]);
    const [folderOnceMore] = describedEntries(['/home/u/Drivers'], [droppedFolder]);
    expect(mergeEntries(mergeEntries(merged, [folderAgain]), [folderOnceMore])).toHaveLength(3);
  });
});

describe('counts', () => {
  it('counts file leaves and installers in any letter case, ignoring empty folders', () => {
    const entries: AssetEntry[] = [
      ...storedAssetEntries(stored),
      ...describedEntries(['/a', '/b', '/c'], [droppedFolder, file('a.EXE'), file('b.Msi')]),
    ];
    expect(fileCount(entries)).toBe(7);
    expect(installerCount(entries)).toBe(3);
    expect(installerCount(describedEntries(['/x'], [file('setup.exe.txt')]))).toBe(0);
  });
});
