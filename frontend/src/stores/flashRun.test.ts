import { afterEach, describe, expect, it, vi } from 'vitest';
import * as api from '../api';
import { emit, isSubscribed } from '../test/apiMock';
import { usbDrive } from '../test/usbDrive';
import { isFlashInProgress } from './flashInProgress';
import { getFlashRun, resetFlashRun, startFlash, startVerify } from './flashRun';

vi.mock('../api', async (original) => (await import('../test/apiMock')).mockApi(original));

afterEach(() => {
  resetFlashRun();
  vi.resetAllMocks();
});

function runReport(change: Partial<api.UsbRunReport> = {}): api.UsbRunReport {
  return {
    number: 1,
    kind: 'flash',
    state: 'running',
    drive: usbDrive(),
    templates: ['Office'],
    stage: 'Complete',
    percent: 100,
    message: '',
    error: '',
    verification: null,
    ...change,
  };
}

function pendingFlash() {
  let finish!: (error?: Error) => void;
  vi.mocked(api.FlashUSB).mockReturnValue(
    new Promise<void>((resolve, reject) => (finish = (error) => (error ? reject(error) : resolve()))),
  );
  return (error?: Error) => finish(error);
}

describe('flash run', () => {
  it('follows the reports of its own flash, clamped, with pace only while a copy gives it', async () => {
    const finish = pendingFlash();
    const drive = usbDrive();
    const done = startFlash(drive, ['Office', 'Lab']);
    expect(api.FlashUSB).toHaveBeenCalledWith(drive, ['Office', 'Lab'], { verify: false });
    expect(vi.mocked(api.FlashUSB).mock.calls[0][0]).toBe(drive);
    expect(isFlashInProgress()).toBe(true);
    expect(getFlashRun()).toMatchObject({ phase: 'running', stage: '', percent: 0 });

    emit('flash-progress', { stage: 'Copying software', progress: 140, message: 'm', bytesPerSecond: 4e7, etaSeconds: 90 });
    expect(getFlashRun()).toMatchObject({ stage: 'Copying software', percent: 100, bytesPerSecond: 4e7, etaSeconds: 90 });
    emit('flash-progress', { stage: 'Copying templates', progress: -3, message: 'Copying selected deployment templates to the USB' });
    expect(getFlashRun()).toMatchObject({ stage: 'Copying templates', percent: 0, bytesPerSecond: null, etaSeconds: null });

    // One flash at a time.
    await expect(startFlash(usbDrive({ id: 'physicaldrive3' }), ['Lab'])).resolves.toBe(false);
    expect(api.FlashUSB).toHaveBeenCalledTimes(1);

    finish();
    await expect(done).resolves.toBe(true);
    expect(getFlashRun()).toMatchObject({ phase: 'complete', percent: 100, drive, templateNames: ['Office', 'Lab'] });
    expect(isFlashInProgress()).toBe(false);
    expect(isSubscribed('flash-progress')).toBe(false);
  });

  it.each([
    ['the service text', 'partitioning failed: diskpart failed', 'partitioning failed: diskpart failed'],
    ['the fallback for an empty error', '', 'Failed to flash the USB drive.'],
  ])('ends a failed flash with %s and starts the next one afresh', async (_case, serviceText, shown) => {
    const finish = pendingFlash();
    const done = startFlash(usbDrive(), ['Office']);
    emit('flash-progress', { stage: 'Partitioning drive', progress: 12, message: 'Creating partitions and formatting...' });
    finish(new api.ApiError(serviceText));
    await expect(done).resolves.toBe(false);
    expect(getFlashRun()).toMatchObject({ phase: 'failed', error: shown, stage: 'Partitioning drive' });
    expect(isFlashInProgress()).toBe(false);

    pendingFlash();
    void startFlash(usbDrive(), ['Office']);
    expect(getFlashRun()).toMatchObject({ phase: 'running', stage: '', percent: 0, error: '' });
  });

  it('has the service read the stick back in the flash call, following its reports, and keeps what it found', async () => {
    const finish = pendingFlash();
    const drive = usbDrive();
    const done = startFlash(drive, ['Office'], true);
    expect(api.FlashUSB).toHaveBeenCalledWith(drive, ['Office'], { verify: true });
    expect(getFlashRun()).toMatchObject({ phase: 'running', verifyAfter: true });

    emit('verify-progress', { stage: 'Comparing files', percent: 40, bytesPerSecond: 3e7, etaSeconds: 75 });
    expect(getFlashRun()).toMatchObject({ phase: 'verifying', flashed: true, stage: 'Comparing files', percent: 40, bytesPerSecond: 3e7, etaSeconds: 75 });
    expect(isFlashInProgress()).toBe(true);
    emit('verify-progress', { stage: 'Comparing files', percent: 41, bytesPerSecond: 0 });
    expect(getFlashRun()).toMatchObject({ percent: 41, bytesPerSecond: null, etaSeconds: null });

    const result = { filesChecked: 12, bytesRead: 4096, mismatches: [{ path: 'BV/install.wim', kind: 'different' as const }] };
    vi.mocked(api.GetFlashStatus).mockResolvedValue({
      flash: runReport({ number: 4, state: 'completed', verifyAfter: true }),
      verify: runReport({ number: 5, kind: 'verify', state: 'completed', verification: result }),
    });
    finish();
    await expect(done).resolves.toBe(false);
    expect(api.VerifyUSB).not.toHaveBeenCalled();
    expect(getFlashRun()).toMatchObject({ phase: 'complete', verification: { result, error: '' } });
    expect(isFlashInProgress()).toBe(false);
    expect(isSubscribed('verify-progress')).toBe(false);
  });

  it.each([
    [
      'the reason the read-back stopped',
      { flash: runReport({ number: 4, state: 'completed' }), verify: runReport({ number: 5, kind: 'verify', state: 'failed', error: 'this stick holds no Brevault layout' }) },
      'this stick holds no Brevault layout',
    ],
    [
      'the fallback when no read-back followed the flash',
      { flash: runReport({ number: 4, state: 'completed' }), verify: runReport({ number: 2, kind: 'verify', state: 'completed' }) },
      'Failed to verify the USB drive.',
    ],
  ])('ends a flash whose read-back did not finish with %s', async (_case, status, shown) => {
    vi.mocked(api.FlashUSB).mockResolvedValue(undefined);
    vi.mocked(api.GetFlashStatus).mockResolvedValue(status as api.FlashStatus);
    await expect(startFlash(usbDrive(), ['Office'], true)).resolves.toBe(false);
    expect(getFlashRun()).toMatchObject({ phase: 'failed', flashed: true, error: '', verification: { result: null, error: shown } });
  });

  it("reads back right after its own flash of that drive as that flash's read-back, as the service tells it", async () => {
    vi.mocked(api.FlashUSB).mockResolvedValue(undefined);
    vi.mocked(api.VerifyUSB).mockResolvedValue({ filesChecked: 1, bytesRead: 1, mismatches: [] });
    await startFlash(usbDrive(), ['Office']);
    await startVerify(usbDrive(), ['Office']);
    expect(getFlashRun()).toMatchObject({ phase: 'complete', flashed: true });
    // Not a second time, nor for other templates.
    await startVerify(usbDrive(), ['Office']);
    expect(getFlashRun()).toMatchObject({ flashed: false });
    await startFlash(usbDrive(), ['Office']);
    await startVerify(usbDrive(), ['Lab']);
    expect(getFlashRun()).toMatchObject({ flashed: false });
  });

  it('verifies a stick flashed earlier without flashing, and tells why a read-back stopped', async () => {
    vi.mocked(api.VerifyUSB).mockRejectedValue(new api.ApiError('verification failed: failed to read BV/install.wim'));
    await expect(startVerify(usbDrive(), ['Office'])).resolves.toBe(false);
    expect(api.FlashUSB).not.toHaveBeenCalled();
    expect(getFlashRun()).toMatchObject({
      phase: 'failed',
      flashed: false,
      verification: { result: null, error: 'verification failed: failed to read BV/install.wim' },
    });
  });
});
