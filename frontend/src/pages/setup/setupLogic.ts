// Rules of the Setup screen that need no rendering: what counts as a prepared image, the texts
// shown when a call fails without a message, the Update Catalog search, and which running
// operation the screen re-attaches to when it is opened again.
import type {
  ExtractIsoStatus,
  IsoImportStatus,
  IsoInfo,
  MsuInjectionStatus,
  PEDriverNode,
  ScriptAssetNode,
  WimImageInfo,
} from '../../api';
import { links } from '../../settings';

export const setupFlashNote = "USB flash is in progress. Setup steps can't be changed until it completes.";

export const fallbacks = {
  importIso: 'Failed to import ISO. Please try again.',
  extractIso: 'Failed to extract ISO. Please try again.',
  deleteIso: 'Failed to delete ISO. Please try again.',
  selectEdition: 'Failed to select edition. Please try again.',
  msuStatus: 'Failed to read MSU injection status. Delete and reimport the ISO before trying again.',
  loadDrivers: 'Failed to load the imported WinPE drivers.',
  readDrivers: 'Failed to read the dropped driver files.',
  importDrivers: 'Failed to import the WinPE drivers.',
  removeDriver: 'Failed to remove the WinPE driver.',
} as const;

/** What the service answers when the user's cancel stopped an import or an extraction. */
export const cancelledTexts = {
  import: 'ISO import was cancelled',
  extract: 'ISO extraction was cancelled',
} as const;

export const unknownValue = 'Unknown';

export const unknownIsoInfo: IsoInfo = {
  OS: unknownValue,
  Version: unknownValue,
  Build: unknownValue,
  Architecture: unknownValue,
};

/** The summary with every missing or blank field shown as "Unknown". */
export function normalizeIsoInfo(info: Partial<IsoInfo> | null | undefined): IsoInfo {
  const field = (value: string | undefined) => (value && value.trim() !== '' ? value : unknownValue);
  return {
    OS: field(info?.OS),
    Version: field(info?.Version),
    Build: field(info?.Build),
    Architecture: field(info?.Architecture),
  };
}

/** The image counts as prepared exactly when its build is known. */
export function isPrepared(info: IsoInfo): boolean {
  return info.Build !== unknownValue;
}

const known = (value: string) => value.trim() !== '' && value !== unknownValue;

/**
 * The Microsoft Update Catalog search for this image: the OS in double quotes, the build and the
 * architecture, separated by single blanks, as the value of "q". Null while any of them is unknown.
 */
export function updateCatalogUrl(info: IsoInfo, base: string = links.updateCatalogSearch): string | null {
  if (!known(info.OS) || !known(info.Build) || !known(info.Architecture)) return null;
  const query = new URLSearchParams({ q: `"${info.OS}" ${info.Build} ${info.Architecture}` });
  return `${base}?${query.toString()}`;
}

/** What the edition drop-down shows for an image: its display name, else its name. */
export function editionLabel(image: WimImageInfo): string {
  const display = image.displayName?.trim() ?? '';
  if (display !== '') return image.displayName;
  const name = image.name?.trim() ?? '';
  return name !== '' ? image.name : `Image ${image.index}`;
}

export function editionOptions(images: readonly WimImageInfo[]): { value: string; label: string }[] {
  return images.map((image) => ({ value: String(image.index), label: editionLabel(image) }));
}

/** The last element of a path, with either separator. */
export function baseName(path: string): string {
  const parts = path.split(/[\\/]+/).filter((part) => part !== '');
  return parts[parts.length - 1] ?? '';
}

/** True for a name GetImportedIso gives while an ISO file waits in the workspace. */
export function isIsoFileName(name: string): boolean {
  return name.toLowerCase().endsWith('.iso');
}

/** The name DeleteIso receives: what GetImportedIso gave, "extracted" for a prepared workspace. */
export function deletionName(importedIso: string): string {
  return importedIso.trim() !== '' ? importedIso : 'extracted';
}

/** The injection time in the user's own clock, or the text as given when it is not a time. */
export function formatInjectedAt(text: string): string {
  const time = new Date(text);
  if (text.trim() === '' || Number.isNaN(time.getTime())) return text;
  return time.toLocaleString(undefined, { dateStyle: 'medium', timeStyle: 'short' });
}

// Re-entry.

export type IsoOperationKind = 'import' | 'extract';

export interface RunningOperation<K extends string> {
  kind: K;
  fileName: string;
  percent: number;
  /** Import only: bytes copied so far and the ISO's size. */
  bytesCopied?: number;
  totalBytes?: number;
  /** The first and the latest progress report of the step, for speed and time left. */
  first?: { atMs: number; amount: number };
  latest?: { atMs: number; amount: number };
}

export interface ReentryStatuses {
  importStatus: IsoImportStatus | null;
  extractStatus: ExtractIsoStatus | null;
  msuStatus: MsuInjectionStatus | null;
  /** Which "finished" events arrived while the statuses were being read. */
  finishedMeanwhile: { import: boolean; extract: boolean; msu: boolean };
}

export interface ReentryDecision {
  iso: RunningOperation<IsoOperationKind> | null;
  msu: RunningOperation<'msu'> | null;
}

const wholePercent = (value: unknown) =>
  typeof value === 'number' && Number.isFinite(value) ? Math.min(100, Math.max(0, Math.floor(value))) : 0;

/**
 * The operations to follow after the screen was opened again. An operation whose "finished"
 * event came in while its status was on the way is over, whatever the status said. The
 * extraction is named after the last import, whose name stays readable after it ends.
 */
export function decideReentry(statuses: ReentryStatuses): ReentryDecision {
  const { importStatus, extractStatus, msuStatus, finishedMeanwhile } = statuses;
  let iso: ReentryDecision['iso'] = null;
  if (importStatus?.inProgress && !finishedMeanwhile.import) {
    iso = { kind: 'import', fileName: importStatus.fileName ?? '', percent: wholePercent(importStatus.percent) };
  } else if (extractStatus?.inProgress && !finishedMeanwhile.extract) {
    iso = { kind: 'extract', fileName: importStatus?.fileName ?? '', percent: wholePercent(extractStatus.percent) };
  }
  const msu =
    msuStatus?.inProgress && !finishedMeanwhile.msu
      ? { kind: 'msu' as const, fileName: msuStatus.currentFileName ?? '', percent: wholePercent(msuStatus.progress) }
      : null;
  return { iso, msu };
}

/**
 * What the screen follows once the re-entry statuses are in. A progress event that came in while
 * they were read is newer than the statuses: its operation is kept, and where it is the decided
 * one its higher percent and its name win. Without such an event the statuses decide alone.
 */
export function mergeReattached<K extends string>(
  current: RunningOperation<K> | null,
  decided: RunningOperation<K> | null,
  progressMeanwhile: boolean,
): RunningOperation<K> | null {
  if (!progressMeanwhile || !current) return decided;
  if (!decided || decided.kind !== current.kind) return current;
  return {
    ...current,
    fileName: current.fileName || decided.fileName,
    percent: Math.max(current.percent, decided.percent),
  };
}

// WinPE drivers.

/** A driver file or folder chosen or dropped, waiting for "Import WinPE Drivers". */
export interface PendingDriver {
  sourcePath: string;
  node: ScriptAssetNode;
}

/**
 * Pairs the paths given to DescribeAssetPaths with its answer (one node per non-blank path, in
 * order) and adds them to the list. A later entry replaces an earlier one of the same last name,
 * any letter case, since the library keeps entries under that name.
 */
export function addPendingDrivers(
  current: readonly PendingDriver[],
  paths: readonly string[],
  nodes: readonly ScriptAssetNode[],
): PendingDriver[] {
  const given = paths.map((path) => path.trim()).filter((path) => path !== '');
  let result = [...current];
  nodes.forEach((node, index) => {
    const sourcePath = given[index];
    if (sourcePath === undefined) return;
    const key = baseName(sourcePath).toLowerCase();
    result = [...result.filter((entry) => baseName(entry.sourcePath).toLowerCase() !== key), { sourcePath, node }];
  });
  return result;
}

/** The question asked before a top-level library entry is removed. */
export function driverRemovalText(node: Pick<PEDriverNode, 'name' | 'isDirectory'>): string {
  if (node.isDirectory) {
    return `This permanently removes the folder "${node.name}" with every driver file inside it from the following bootable USB that are made.`;
  }
  return `This permanently removes the file "${node.name}" from the following bootable USB that are made.`;
}

interface DescribedEntry {
  name: string;
  isDirectory: boolean;
  children: DescribedEntry[] | null;
}

/** True for a folder with no .inf file anywhere inside: Windows PE cannot load such a package. */
export function lacksInfFile(node: DescribedEntry): boolean {
  if (!node.isDirectory) return false;
  const hasInf = (entry: DescribedEntry): boolean =>
    entry.isDirectory ? (entry.children ?? []).some(hasInf) : entry.name.toLowerCase().endsWith('.inf');
  return !hasInf(node);
}

export const missingInfText = 'No .inf file in this folder';

/** Why Step 2 is closed once an update is injected: the service refuses another edition then. */
export const editionFixedNote =
  'An update has been injected into this image. To choose another edition, delete the ISO in Step 1 and import it again.';
