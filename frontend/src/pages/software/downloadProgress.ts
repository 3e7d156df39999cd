// The live state of the downloads this screen has seen, one entry per requested package, built
// from "software-download:progress" events. The service names every event after the requested
// package, also while its dependencies are fetched, so one entry follows one whole download.
import type { DownloadedSoftwareRecord, SoftwareDownloadProgress, SoftwareDownloadStatus } from '../../api';

export interface LiveDownload {
  packageId: string;
  /** Known when the download was started here; "" for one started elsewhere. */
  name: string;
  version: string;
  /** The home page from the package's details, for its icon ("" when unknown). */
  siteUrl: string;
  status: SoftwareDownloadStatus;
  /** Overall percent; never lower than an earlier report of the same download. */
  progress: number;
  /** The failure text once failed, else "". */
  error: string;
  /** First report with bytes moving, and the latest one: the pace for the time left. */
  paceFrom: { at: number; progress: number } | null;
  lastAt: number;
  /** When "completed" or "failed" arrived; null while the download runs. */
  finishedAt: number | null;
}

export type LiveDownloads = Readonly<Record<string, LiveDownload>>;

export interface DownloadRequest {
  packageId: string;
  name: string;
  version: string;
  siteUrl: string;
}

const statuses: readonly SoftwareDownloadStatus[] = [
  'fetching-manifest',
  'downloading',
  'verifying-hash',
  'completed',
  'failed',
];

export function isFinishedStatus(status: SoftwareDownloadStatus): boolean {
  return status === 'completed' || status === 'failed';
}

/** The event as the service sends it, or null for a payload that is not one. */
export function readProgressEvent(payload: unknown): SoftwareDownloadProgress | null {
  if (payload === null || typeof payload !== 'object') return null;
  const { packageId, status, progress, error } = payload as Record<string, unknown>;
  if (typeof packageId !== 'string' || packageId === '') return null;
  if (!statuses.includes(status as SoftwareDownloadStatus)) return null;
  const percent = typeof progress === 'number' && Number.isFinite(progress) ? progress : 0;
  return {
    packageId,
    status: status as SoftwareDownloadStatus,
    progress: Math.min(100, Math.max(0, Math.floor(percent))),
    error: typeof error === 'string' ? error : '',
  };
}

function freshDownload(known: Omit<DownloadRequest, 'packageId'>, packageId: string, now: number): LiveDownload {
  return {
    packageId,
    ...known,
    status: 'fetching-manifest',
    progress: 0,
    error: '',
    paceFrom: null,
    lastAt: now,
    finishedAt: null,
  };
}

/**
 * The service accepted a download asked for at `sentAt`. Its events may have come before the
 * answer, up to its end (a quick failure, last finished at `lastFinishedAt`): then the entry only
 * learns the name and version, or, already settled into its record, stays gone. A download that
 * finished before the request was an earlier one.
 */
export function downloadRequested(
  live: LiveDownloads,
  request: DownloadRequest,
  sentAt: number,
  now: number,
  lastFinishedAt?: number,
): LiveDownloads {
  const existing = live[request.packageId];
  const endedAlready = lastFinishedAt !== undefined && lastFinishedAt >= sentAt;
  if (endedAlready && !existing) return live;
  const ours = existing && (endedAlready || existing.finishedAt === null);
  const next = ours ? { ...existing, ...request } : freshDownload(request, request.packageId, now);
  return { ...live, [request.packageId]: next };
}

/** Applies one progress event. */
export function applyProgress(live: LiveDownloads, event: SoftwareDownloadProgress, now: number): LiveDownloads {
  const existing = live[event.packageId];
  // A download starts with "fetching-manifest"; a report after a finished one (its start was
  // missed) also begins a new download.
  const newRun =
    !existing ||
    existing.finishedAt !== null ||
    (event.status === 'fetching-manifest' && existing.status !== 'fetching-manifest');
  const known = { name: existing?.name ?? '', version: existing?.version ?? '', siteUrl: existing?.siteUrl ?? '' };
  const base = newRun ? freshDownload(known, event.packageId, now) : existing;
  const finished = isFinishedStatus(event.status);
  let progress = Math.max(base.progress, event.progress);
  if (event.status === 'completed') progress = 100;
  // "failed" reports 0: keep where the download stopped.
  if (event.status === 'failed') progress = base.progress;
  const moving = event.status === 'downloading' || event.status === 'verifying-hash';
  return {
    ...live,
    [event.packageId]: {
      ...base,
      status: event.status,
      progress,
      error: event.status === 'failed' ? event.error : '',
      paceFrom: base.paceFrom ?? (moving ? { at: now, progress } : null),
      lastAt: now,
      finishedAt: finished ? now : null,
    },
  };
}

/**
 * Once records read after a download finished hold its package, the record tells the outcome:
 * drop the live entry. An entry without a record stays (its failure could not be recorded).
 */
export function settleFinished(
  live: LiveDownloads,
  records: readonly DownloadedSoftwareRecord[],
  readStartedAt: number,
): LiveDownloads {
  const recorded = new Set(records.map((record) => record.packageId));
  const settled = Object.values(live).filter(
    (download) => download.finishedAt !== null && download.finishedAt <= readStartedAt && recorded.has(download.packageId),
  );
  if (settled.length === 0) return live;
  const next = { ...live };
  for (const download of settled) delete next[download.packageId];
  return next;
}

/** Forgets a package (it was deleted). */
export function forgetDownload(live: LiveDownloads, packageId: string): LiveDownloads {
  if (!(packageId in live)) return live;
  const next = { ...live };
  delete next[packageId];
  return next;
}

/** Seconds until a running download ends at its pace so far, or null while there is no pace yet. */
export function secondsLeft(download: LiveDownload): number | null {
  const from = download.paceFrom;
  if (!from || download.finishedAt !== null) return null;
  const gained = download.progress - from.progress;
  const elapsedMs = download.lastAt - from.at;
  if (gained <= 0 || elapsedMs < 1000) return null;
  return ((100 - download.progress) * elapsedMs) / gained / 1000;
}
