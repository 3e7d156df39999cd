import { renderHook, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import * as api from '../api';
import { emit } from '../test/apiMock';
import { usbDrive, usbRunReport } from '../test/usbDrive';
import { isFlashInProgress } from '../stores/flashInProgress';
import { getFlashRun, readBackPending, resetFlashRun, startFlash } from '../stores/flashRun';
import { mergeStatus, resetFlashStatusWatch, runFromStatus, useFlashStatusWatch } from './flashStatusWatch';

vi.mock('../api', async (original) => (await import('../test/apiMock')).mockApi(original));

afterEach(() => {
  resetFlashRun();
  resetFlashStatusWatch();
  vi.resetAllMocks();
});

const drive = usbDrive();

const report = usbRunReport;

const clean = { filesChecked: 9, bytesRead: 4096, mismatches: [] };
const differs = { filesChecked: 9, bytesRead: 4096, mismatches: [{ path: 'Logs', kind: 'missing' }] };

describe('the run the service reports', () => {
  it.each([
    ['nothing since the program started', { flash: null, verify: null }, null],
    [
      'a flash at 26 %',
      { flash: report(), verify: null },
      { phase: 'running', flashed: true, stage: 'Copying software', percent: 26, drive, templateNames: ['Office'] },
    ],
    [
      'a flash that reads the stick back next',
      { flash: report({ verifyAfter: true }), verify: null },
      { phase: 'running', flashed: true, verifyAfter: true },
    ],
    [
      'a flash that wrote the stick, its read-back not yet started',
      { flash: report({ state: 'completed', verifyAfter: true }), verify: null },
      { phase: 'complete', flashed: true, verifyAfter: true, verification: null },
    ],
    [
      'a failed flash',
      { flash: report({ state: 'failed', error: 'partitioning failed: diskpart failed' }), verify: null },
      { phase: 'failed', flashed: true, error: 'partitioning failed: diskpart failed', verification: null },
    ],
    [
      'the read-back of the flash before it',
      { flash: report({ state: 'completed' }), verify: report({ number: 2, kind: 'verify', stage: 'Comparing files', percent: 40 }) },
      { phase: 'verifying', flashed: true, message: 'Comparing files', percent: 40, verification: null },
    ],
    [
      'a read-back that found differences after the flash',
      { flash: report({ state: 'completed' }), verify: report({ number: 2, kind: 'verify', state: 'completed', verification: differs }) },
      { phase: 'complete', flashed: true, verification: { result: differs, error: '' } },
    ],
    [
      'a read-back of another drive than the flash before it',
      {
        flash: report({ state: 'completed' }),
        verify: report({ number: 2, kind: 'verify', state: 'completed', verification: clean, drive: usbDrive({ id: 'physicaldrive3' }) }),
      },
      { phase: 'complete', flashed: false, verification: { result: clean, error: '' } },
    ],
    [
      'a read-back that stopped, with a flash later than it',
      {
        flash: report({ number: 3 }),
        verify: report({ number: 2, kind: 'verify', state: 'failed', error: 'this stick holds no Brevault layout' }),
      },
      { phase: 'running', flashed: true, verification: null },
    ],
    [
      'a read-back alone that stopped',
      { flash: null, verify: report({ kind: 'verify', state: 'failed', error: 'this stick holds no Brevault layout' }) },
      { phase: 'failed', flashed: false, verification: { result: null, error: 'this stick holds no Brevault layout' } },
    ],
  ])('shows %s', (_case, status, shown) => {
    const run = runFromStatus(status as api.FlashStatus);
    if (shown === null) expect(run).toBeNull();
    else expect(run).toMatchObject(shown);
  });

  it('keeps what an event told over an answer the event overtook', () => {
    const ended = report({ state: 'completed', stage: 'Complete', percent: 100 });
    const known = mergeStatus({ flash: null, verify: null }, { flash: ended });
    expect(mergeStatus(known, { flash: report(), verify: null })).toEqual({ flash: ended, verify: null });
    const next = report({ number: 2 });
    expect(mergeStatus(known, { flash: next, verify: null }).flash).toBe(next);
  });
});

describe('following the service from a window opened meanwhile', () => {
  it('shows the running flash with its progress, then how it ended', async () => {
    vi.mocked(api.GetFlashStatus).mockResolvedValue({ flash: report(), verify: null });
    renderHook(() => useFlashStatusWatch());
    await waitFor(() => expect(getFlashRun()).toMatchObject({ phase: 'running', percent: 26, drive }));
    expect(isFlashInProgress()).toBe(true);

    emit('flash-progress', { stage: 'Copying boot files', progress: 40, message: 'Copying bootmgr to boot partition...' });
    expect(getFlashRun()).toMatchObject({ stage: 'Copying boot files', percent: 40 });
    // The read-back of another window is not this run's.
    emit('verify-progress', { stage: 'Comparing files', percent: 90, bytesPerSecond: 0 });
    expect(getFlashRun()).toMatchObject({ phase: 'running', stage: 'Copying boot files' });

    emit('flash:finished', report({ state: 'completed', stage: 'Complete', percent: 100, message: 'USB partitioned and deployment files staged' }));
    expect(getFlashRun()).toMatchObject({ phase: 'complete', flashed: true, message: 'USB partitioned and deployment files staged' });
    expect(isFlashInProgress()).toBe(false);
  });

  it('shows the read-back that follows a flash it found running, and how it ended', async () => {
    vi.mocked(api.GetFlashStatus).mockResolvedValue({ flash: report({ number: 3, verifyAfter: true }), verify: null });
    renderHook(() => useFlashStatusWatch());
    await waitFor(() => expect(getFlashRun()).toMatchObject({ phase: 'running', verifyAfter: true }));

    const written = report({ number: 3, state: 'completed', verifyAfter: true, stage: 'Complete', percent: 100 });
    emit('flash:finished', written);
    expect(readBackPending(getFlashRun())).toBe(true);
    expect(isFlashInProgress()).toBe(false);

    const reading = report({ number: 4, kind: 'verify', stage: 'Comparing files', percent: 10 });
    vi.mocked(api.GetFlashStatus).mockResolvedValue({ flash: written, verify: reading });
    emit('verify-progress', { stage: 'Comparing files', percent: 10, bytesPerSecond: 1e6 });
    await waitFor(() => expect(getFlashRun()).toMatchObject({ phase: 'verifying', flashed: true }));
    emit('verify-progress', { stage: 'Comparing files', percent: 60, bytesPerSecond: 1e6, etaSeconds: 20 });
    expect(getFlashRun()).toMatchObject({ percent: 60, etaSeconds: 20 });
    expect(isFlashInProgress()).toBe(true);

    emit('verify:finished', { ...reading, state: 'completed', stage: 'Complete', percent: 100, verification: clean });
    expect(getFlashRun()).toMatchObject({ phase: 'complete', flashed: true, verification: { result: clean, error: '' } });
  });

  it("finds the read-back of the flash it shows when that flash's end was not heard", async () => {
    vi.mocked(api.GetFlashStatus).mockResolvedValue({ flash: report({ number: 3, verifyAfter: true }), verify: null });
    renderHook(() => useFlashStatusWatch());
    await waitFor(() => expect(getFlashRun()).toMatchObject({ phase: 'running', verifyAfter: true }));
    vi.mocked(api.GetFlashStatus).mockResolvedValue({
      flash: report({ number: 3, state: 'completed', verifyAfter: true }),
      verify: report({ number: 4, kind: 'verify', stage: 'Verifying drive', percent: 0 }),
    });
    emit('verify-progress', { stage: 'Verifying drive', percent: 0, bytesPerSecond: 0 });
    await waitFor(() => expect(getFlashRun()).toMatchObject({ phase: 'verifying', flashed: true, stage: 'Verifying drive' }));
  });

  it('finds a run started elsewhere by its first report', async () => {
    vi.mocked(api.GetFlashStatus).mockResolvedValueOnce({ flash: null, verify: null });
    renderHook(() => useFlashStatusWatch());
    await waitFor(() => expect(api.GetFlashStatus).toHaveBeenCalledTimes(1));
    vi.mocked(api.GetFlashStatus).mockResolvedValue({ flash: null, verify: report({ kind: 'verify', stage: 'Verifying drive', percent: 0 }) });
    emit('verify-progress', { stage: 'Verifying drive', percent: 0, bytesPerSecond: 0 });
    await waitFor(() => expect(getFlashRun()).toMatchObject({ phase: 'verifying', stage: 'Verifying drive' }));
  });

  it("leaves this window's own flash to its own answer", async () => {
    let finish!: () => void;
    vi.mocked(api.FlashUSB).mockReturnValue(new Promise<void>((resolve) => (finish = resolve)));
    vi.mocked(api.GetFlashStatus).mockResolvedValue({ flash: report({ number: 4, state: 'failed', error: 'old' }), verify: null });
    const done = startFlash(drive, ['Office']);
    renderHook(() => useFlashStatusWatch());
    await waitFor(() => expect(api.GetFlashStatus).toHaveBeenCalled());
    emit('flash:finished', report({ number: 5, state: 'failed', error: 'another window' }));
    expect(getFlashRun()).toMatchObject({ phase: 'running', error: '' });
    finish();
    await expect(done).resolves.toBe(true);
    expect(getFlashRun()).toMatchObject({ phase: 'complete', error: '' });
  });
});
