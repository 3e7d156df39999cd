import { afterEach, describe, expect, it, vi } from 'vitest';
import * as api from '../api';
import { emit, isSubscribed } from '../test/apiMock';
import { usbDrive } from '../test/usbDrive';
import { isFlashInProgress } from './flashInProgress';
import { getFlashRun, resetFlashRun, startFlash } from './flashRun';

vi.mock('../api', async (original) => (await import('../test/apiMock')).mockApi(original));

afterEach(() => {
  resetFlashRun();
  vi.resetAllMocks();
});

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
    expect(api.FlashUSB).toHaveBeenCalledWith(drive, ['Office', 'Lab']);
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
});
