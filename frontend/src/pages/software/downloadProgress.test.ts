import { describe, expect, it } from 'vitest';
import type { DownloadedSoftwareRecord, SoftwareDownloadProgress } from '../../api';
import {
  applyProgress,
  downloadRequested,
  readProgressEvent,
  secondsLeft,
  settleFinished,
  type LiveDownload,
  type LiveDownloads,
} from './downloadProgress';

type Step = [SoftwareDownloadProgress['status'], number, string?];

/** Feeds events for package "A", one second apart. */
function feed(steps: Step[], start: LiveDownloads = {}, firstAt = 0): LiveDownloads {
  return steps.reduce(
    (live, [status, progress, error = ''], index) =>
      applyProgress(live, { packageId: 'A', status, progress, error }, firstAt + index * 1000),
    start,
  );
}

const record = (packageId: string): DownloadedSoftwareRecord => ({
  packageId,
  name: packageId,
  version: '1.0',
  status: 'failed',
  installerHash: '',
  installerPath: '',
});

describe('reading a progress event', () => {
  it.each([
    [{ packageId: 'A', status: 'downloading', progress: 42, error: '' }, { packageId: 'A', status: 'downloading', progress: 42, error: '' }],
    [{ packageId: 'A', status: 'failed', progress: 0, error: 'boom' }, { packageId: 'A', status: 'failed', progress: 0, error: 'boom' }],
    [{ packageId: 'A', status: 'downloading', progress: 140.7 }, { packageId: 'A', status: 'downloading', progress: 100, error: '' }],
    [{ packageId: 'A', status: 'downloading', progress: -3, error: 7 }, { packageId: 'A', status: 'downloading', progress: 0, error: '' }],
    [{ packageId: 'A', status: 'verifying-hash', progress: 'x' }, { packageId: 'A', status: 'verifying-hash', progress: 0, error: '' }],
    [{ packageId: '', status: 'downloading', progress: 1 }, null],
    [{ packageId: 'A', status: 'paused', progress: 1 }, null],
    [{ status: 'completed', progress: 100 }, null],
    [null, null],
    ['downloading', null],
  ])('%j reads as %j', (payload, expected) => {
    expect(readProgressEvent(payload)).toEqual(expected);
  });
});

describe('live download from its events', () => {
  it.each<[string, Step[], Partial<LiveDownload>]>([
    [
      'A needing B, downloaded whole',
      [
        ['fetching-manifest', 0],
        ['downloading', 0],
        ['downloading', 25],
        ['downloading', 50],
        ['verifying-hash', 50],
        ['downloading', 50],
        ['downloading', 100],
        ['verifying-hash', 100],
        ['completed', 100],
      ],
      { status: 'completed', progress: 100, error: '', finishedAt: 8000 },
    ],
    [
      'progress, then a failure that reports 0',
      [
        ['fetching-manifest', 0],
        ['downloading', 40],
        ['failed', 0, 'installer hash mismatch'],
      ],
      { status: 'failed', progress: 40, error: 'installer hash mismatch', finishedAt: 2000 },
    ],
    ['a late lower report', [['downloading', 60], ['downloading', 30]], { status: 'downloading', progress: 60, finishedAt: null }],
    [
      'a retry after a failure starts from nothing',
      [
        ['downloading', 40],
        ['failed', 0, 'stalled'],
        ['fetching-manifest', 0],
        ['downloading', 10],
      ],
      { status: 'downloading', progress: 10, error: '', finishedAt: null },
    ],
    [
      'a report after a finished download whose start was missed',
      [
        ['completed', 100],
        ['downloading', 20],
      ],
      { status: 'downloading', progress: 20, finishedAt: null },
    ],
    [
      'a failure before any file',
      [
        ['fetching-manifest', 0],
        ['failed', 0, 'dependency cycle detected at package "B"'],
      ],
      { status: 'failed', progress: 0, error: 'dependency cycle detected at package "B"' },
    ],
  ])('%s', (_, steps, expected) => {
    expect(feed(steps).A).toMatchObject(expected);
  });

  it('keeps the other packages apart and leaves the earlier state untouched', () => {
    const before = feed([['downloading', 30]]);
    const after = applyProgress(before, { packageId: 'B', status: 'downloading', progress: 70, error: '' }, 5000);
    expect(after.A.progress).toBe(30);
    expect(after.B.progress).toBe(70);
    expect(before.B).toBeUndefined();
  });

  it.each<[string, Step[], Partial<LiveDownload>]>([
    ['before any event', [], { status: 'fetching-manifest', progress: 0, name: 'App', version: '2.0', siteUrl: 'https://app.example' }],
    ['after its first events', [['fetching-manifest', 0], ['downloading', 30]], { status: 'downloading', progress: 30, name: 'App' }],
    ['after an earlier failure', [['downloading', 30], ['failed', 0, 'x']], { status: 'fetching-manifest', progress: 0, error: '', finishedAt: null }],
  ])('a request sent after its events and answered %s', (_, steps, expected) => {
    const live = downloadRequested(feed(steps), { packageId: 'A', name: 'App', version: '2.0', siteUrl: 'https://app.example' }, 8000, 9000);
    expect(live.A).toMatchObject(expected);
  });

  it('keeps a download that failed before its request was answered, also once settled', () => {
    const request = { packageId: 'A', name: 'App', version: '2.0', siteUrl: '' };
    const failedEarly = feed([['fetching-manifest', 0], ['failed', 0, 'installer hash mismatch']], {}, 5000);
    const live = downloadRequested(failedEarly, request, 4000, 9000, 6000);
    expect(live.A).toMatchObject({ status: 'failed', error: 'installer hash mismatch', name: 'App', finishedAt: 6000 });
    // Its record was read before the answer came: the record tells the outcome.
    const settled = settleFinished(failedEarly, [record('A')], 7000);
    expect(downloadRequested(settled, request, 4000, 9000, 6000)).toBe(settled);
  });
});

describe('settling finished downloads once the records are read', () => {
  const live = {
    ...feed([['failed', 0, 'x']], {}, 100),
    ...applyProgress({}, { packageId: 'B', status: 'completed', progress: 100, error: '' }, 300),
    ...applyProgress({}, { packageId: 'C', status: 'downloading', progress: 10, error: '' }, 100),
    ...applyProgress({}, { packageId: 'D', status: 'failed', progress: 0, error: 'y' }, 100),
  };

  it('drops finished downloads with a record read after they finished, and keeps the rest', () => {
    const settled = settleFinished(live, [record('A'), record('B'), record('C')], 200);
    // B finished after the read began; C still runs; D has no record to show its failure.
    expect(Object.keys(settled).sort()).toEqual(['B', 'C', 'D']);
  });

  it('returns the same state when nothing settles', () => {
    expect(settleFinished(live, [], 1000)).toBe(live);
  });
});

describe('time left', () => {
  const at = (steps: Step[]) => feed(steps).A;
  it.each<[string, LiveDownload, number | null]>([
    ['no bytes moving yet', at([['fetching-manifest', 0]]), null],
    ['one report only', at([['downloading', 10]]), null],
    ['10% to 30% in two seconds', at([['downloading', 10], ['downloading', 20], ['downloading', 30]]), 7],
    ['no gain', at([['downloading', 10], ['downloading', 10]]), null],
    ['finished', at([['downloading', 10], ['downloading', 30], ['completed', 100]]), null],
  ])('%s', (_, download, expected) => {
    expect(secondsLeft(download)).toBe(expected);
  });
});
