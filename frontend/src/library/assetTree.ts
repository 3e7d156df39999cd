// The asset tree of the script editor: files already stored with the script plus files and
// folders the user chose or dropped, and how its file leaves become the pending assets that
// SaveScript receives.
import type { PendingScriptAsset, Script, ScriptAssetNode } from '../api';

/** One top-level entry of the tree; only whole top-level entries can be removed. */
export interface AssetEntry {
  key: string;
  node: ScriptAssetNode;
  /** Absolute path the user chose or dropped; "" for an entry already stored with the script. */
  sourcePath: string;
}

const installerPattern = /\.(exe|msi)$/i;

function compareNodes(a: ScriptAssetNode, b: ScriptAssetNode): number {
  if (a.isDirectory !== b.isDirectory) return a.isDirectory ? -1 : 1;
  const left = a.name.toLowerCase();
  const right = b.name.toLowerCase();
  return left < right ? -1 : left > right ? 1 : 0;
}

function sortTree(nodes: ScriptAssetNode[]): void {
  nodes.sort(compareNodes);
  for (const node of nodes) sortTree(node.children);
}

/**
 * The stored assets of `script` as top-level entries. A location is "custom/<name>/<path>", so
 * everything after the second element is the path inside the script folder.
 */
export function storedAssetEntries(script: Script): AssetEntry[] {
  const top: ScriptAssetNode[] = [];
  for (const asset of script.assets ?? []) {
    const parts = asset.location
      .replace(/\\/g, '/')
      .split('/')
      .slice(2)
      .filter((part) => part !== '');
    if (parts.length === 0) continue;
    let level = top;
    parts.forEach((part, index) => {
      const isFile = index === parts.length - 1;
      let node = level.find((candidate) => candidate.name === part && candidate.isDirectory === !isFile);
      if (!node) {
        node = { name: part, isDirectory: !isFile, relativePath: parts.slice(1, index + 1).join('/'), children: [] };
        level.push(node);
      }
      level = node.children;
    });
  }
  sortTree(top);
  return top.map((node) => ({ key: `stored:${node.name}`, node, sourcePath: '' }));
}

let nextKey = 0;

/**
 * Pairs the paths given to DescribeAssetPaths with its answer: one node per non-blank path, in
 * the same order.
 */
export function describedEntries(paths: string[], nodes: ScriptAssetNode[]): AssetEntry[] {
  const given = paths.map((path) => path.trim()).filter((path) => path !== '');
  return nodes.map((node, index) => {
    nextKey += 1;
    return { key: `source:${nextKey}`, node, sourcePath: given[index] ?? '' };
  });
}

function sameDestination(a: AssetEntry, b: AssetEntry): boolean {
  if (a.sourcePath !== '' && a.sourcePath === b.sourcePath) return true;
  // Two top-level files of one name would land on the same location.
  return !a.node.isDirectory && !b.node.isDirectory && a.node.name.toLowerCase() === b.node.name.toLowerCase();
}

/** Adds entries; an added entry replaces an earlier one from the same source or of the same file name. */
export function mergeEntries(current: AssetEntry[], added: AssetEntry[]): AssetEntry[] {
  let result = current;
  for (const entry of added) {
    result = [...result.filter((existing) => !sameDestination(existing, entry)), entry];
  }
  return result;
}

function fileLeaves(node: ScriptAssetNode): ScriptAssetNode[] {
  if (!node.isDirectory) return [node];
  return node.children.flatMap(fileLeaves);
}

function joinSource(base: string, relativePath: string): string {
  const separator = base.includes('\\') && !base.includes('/') ? '\\' : '/';
  const trimmedBase = base.length > 1 ? base.replace(/[\\/]+$/, '') : base;
  return trimmedBase + separator + relativePath.split('/').join(separator);
}

/** The path of a file leaf inside the script folder. */
function pathInsideScriptFolder(entry: AssetEntry, leaf: ScriptAssetNode): string {
  if (leaf.relativePath === '') return leaf.name;
  // A stored folder is part of the script folder's layout; a chosen folder gives its contents.
  return entry.sourcePath === '' ? `${entry.node.name}/${leaf.relativePath}` : leaf.relativePath;
}

/** Every file leaf of the tree as the pending asset SaveScript receives, for the trimmed name. */
export function pendingAssets(entries: AssetEntry[], trimmedName: string): PendingScriptAsset[] {
  return entries.flatMap((entry) =>
    fileLeaves(entry.node).map((leaf) => ({
      fileName: leaf.name,
      location: `custom/${trimmedName}/${pathInsideScriptFolder(entry, leaf)}`,
      sourcePath:
        entry.sourcePath === ''
          ? ''
          : leaf.relativePath === ''
            ? entry.sourcePath
            : joinSource(entry.sourcePath, leaf.relativePath),
    })),
  );
}

export function fileCount(entries: AssetEntry[]): number {
  return entries.reduce((count, entry) => count + fileLeaves(entry.node).length, 0);
}

/** The number of files ending in ".exe" or ".msi", any letter case. */
export function installerCount(entries: AssetEntry[]): number {
  return entries.reduce(
    (count, entry) => count + fileLeaves(entry.node).filter((leaf) => installerPattern.test(leaf.name)).length,
    0,
  );
}
