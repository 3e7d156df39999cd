// The rows of the downloaded-software list: the stored records, plus downloads seen running
// that have no record yet, each with the state to show.
import type { DownloadedSoftwareRecord, SoftwareDownloadStatus } from '../../api';
import type { LiveDownload, LiveDownloads } from './downloadProgress';

export type RowState =
  | { kind: 'running'; status: SoftwareDownloadStatus; progress: number }
  | { kind: 'completed' }
  | { kind: 'failed'; error: string };

export interface DownloadRow {
  packageId: string;
  name: string;
  version: string;
  siteUrl: string;
  record: DownloadedSoftwareRecord | null;
  live: LiveDownload | null;
  state: RowState;
}

/** A running download shows its progress; a finished one its outcome until the records catch up. */
export function rowState(record: DownloadedSoftwareRecord | null, live: LiveDownload | null): RowState {
  if (live && live.finishedAt === null) return { kind: 'running', status: live.status, progress: live.progress };
  if (live) return live.status === 'completed' ? { kind: 'completed' } : { kind: 'failed', error: live.error };
  if (record?.status === 'completed') return { kind: 'completed' };
  return { kind: 'failed', error: record?.error ?? '' };
}

/** Downloads without a record first (newest first), then the records in their stored order. */
export function downloadRows(records: readonly DownloadedSoftwareRecord[], live: LiveDownloads): DownloadRow[] {
  const byId = new Map(records.map((record) => [record.packageId, record]));
  const unrecorded = Object.values(live)
    .filter((download) => !byId.has(download.packageId))
    .sort((a, b) => b.lastAt - a.lastAt)
    .map((download) => ({
      packageId: download.packageId,
      name: download.name || download.packageId,
      version: download.version,
      siteUrl: download.siteUrl,
      record: null,
      live: download,
      state: rowState(null, download),
    }));
  const recorded = records.map((record) => {
    const download = live[record.packageId] ?? null;
    return {
      packageId: record.packageId,
      name: record.name || record.packageId,
      version: record.version,
      siteUrl: record.siteUrl || download?.siteUrl || '',
      record,
      live: download,
      state: rowState(record, download),
    };
  });
  return [...unrecorded, ...recorded];
}

/** Why a package cannot be downloaded now, or null when it can. */
export function downloadBlock(
  packageId: string,
  records: readonly DownloadedSoftwareRecord[] | null,
  live: LiveDownloads,
): 'running' | 'downloaded' | null {
  const download = live[packageId];
  if (download && download.finishedAt === null) return 'running';
  if (download) return download.status === 'completed' ? 'downloaded' : null;
  // A completed record blocks another download until it is deleted (a failed one is replaced).
  const record = records?.find((item) => item.packageId === packageId);
  return record?.status === 'completed' ? 'downloaded' : null;
}

/** Every other package the download brought, once each, depth first. */
export function dependencyPackages(record: DownloadedSoftwareRecord): { name: string; version: string }[] {
  const seen = new Set<string>([record.packageId]);
  const found: { name: string; version: string }[] = [];
  const walk = (items: readonly DownloadedSoftwareRecord[] | undefined) => {
    for (const item of items ?? []) {
      if (seen.has(item.packageId)) continue;
      seen.add(item.packageId);
      found.push({ name: item.name || item.packageId, version: item.version });
      walk(item.dependencies);
    }
  };
  walk(record.dependencies);
  return found;
}
