import { describe, expect, it } from 'vitest';
import type { DownloadedSoftwareRecord } from '../../api';
import { applyProgress, type LiveDownloads } from './downloadProgress';
import { dependencyPackages, downloadBlock, downloadRows, rowState } from './downloadRows';

const record = (
  packageId: string,
  status: 'completed' | 'failed',
  extra: Partial<DownloadedSoftwareRecord> = {},
): DownloadedSoftwareRecord => ({
  packageId,
  name: `${packageId} app`,
  version: '1.0',
  status,
  installerHash: status === 'completed' ? 'AB' : '',
  installerPath: status === 'completed' ? `x/${packageId}/1.0/setup.exe` : '',
  ...extra,
});

function live(...events: [string, 'fetching-manifest' | 'downloading' | 'completed' | 'failed', number, number, string?][]) {
  return events.reduce<LiveDownloads>(
    (state, [packageId, status, progress, at, error = '']) => applyProgress(state, { packageId, status, progress, error }, at),
    {},
  );
}

describe('row state', () => {
  it.each([
    ['a completed record', record('A', 'completed'), {}, { kind: 'completed' }],
    ['a failed record', record('A', 'failed', { error: 'no x64 installer' }), {}, { kind: 'failed', error: 'no x64 installer' }],
    ['a failed record without text', record('A', 'failed'), {}, { kind: 'failed', error: '' }],
    ['a retry running over a failed record', record('A', 'failed'), live(['A', 'downloading', 35, 1]), { kind: 'running', status: 'downloading', progress: 35 }],
    ['a failure not yet read back', record('A', 'completed'), live(['A', 'failed', 0, 1, 'stalled']), { kind: 'failed', error: 'stalled' }],
    ['a completion not yet read back', record('A', 'failed'), live(['A', 'completed', 100, 1]), { kind: 'completed' }],
    ['a download without a record', null, live(['A', 'fetching-manifest', 0, 1]), { kind: 'running', status: 'fetching-manifest', progress: 0 }],
  ])('%s', (_, stored, state, expected) => {
    expect(rowState(stored, (state as LiveDownloads).A ?? null)).toEqual(expected);
  });
});

describe('rows of the list', () => {
  it('puts downloads without a record first, newest first, then the records in stored order', () => {
    const state = live(['New', 'downloading', 10, 5], ['Newer', 'fetching-manifest', 0, 9], ['B', 'downloading', 50, 7]);
    const rows = downloadRows([record('A', 'completed'), record('B', 'failed')], state);
    expect(rows.map((row) => [row.packageId, row.name, row.state.kind])).toEqual([
      ['Newer', 'Newer', 'running'],
      ['New', 'New', 'running'],
      ['A', 'A app', 'completed'],
      ['B', 'B app', 'running'],
    ]);
    expect(rows[3].record?.status).toBe('failed');
  });
});

describe('whether a package can be downloaded', () => {
  it.each([
    ['nothing known', [], {}, null],
    ['records not loaded', null, {}, null],
    ['a completed record', [record('A', 'completed')], {}, 'downloaded'],
    ['a failed record', [record('A', 'failed')], {}, null],
    ['another package completed', [record('B', 'completed')], {}, null],
    ['running', [], live(['A', 'downloading', 10, 1]), 'running'],
    ['just completed', [], live(['A', 'completed', 100, 1]), 'downloaded'],
    ['just failed', [], live(['A', 'failed', 0, 1, 'x']), null],
  ])('%s', (_, records, state, expected) => {
    expect(downloadBlock('A', records as DownloadedSoftwareRecord[] | null, state as LiveDownloads)).toBe(expected);
  });
});

describe('packages a download brought along', () => {
  it('lists each dependency once, depth first, without the package itself', () => {
    const b = record('B', 'completed', { version: '2.0' });
    const c = record('C', 'completed', { dependencies: [b, record('A', 'completed')] });
    const a = record('A', 'completed', { dependencies: [b, c] });
    expect(dependencyPackages(a)).toEqual([
      { name: 'B app', version: '2.0' },
      { name: 'C app', version: '1.0' },
    ]);
    expect(dependencyPackages(record('A', 'completed'))).toEqual([]);
  });
});
