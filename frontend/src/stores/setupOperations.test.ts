import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as api from '../api';
import { emit, isSubscribed } from '../test/apiMock';
import {
  cancelIsoStep,
  deleteWorkspace,
  extractImported,
  getSetupOperations,
  importAndExtract,
  injectUpdate,
  resetSetupOperations,
  setWorkspaceRefresh,
} from './setupOperations';

vi.mock('../api', async (original) => (await import('../test/apiMock')).mockApi(original));

beforeEach(() => resetSetupOperations());
afterEach(() => {
  vi.resetAllMocks();
});

/** A promise the test settles by hand. */
function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

describe('import and extraction', () => {
  it('extracts the file the import returned, naming each step', async () => {
    const imported = deferred<string>();
    const extracted = deferred<void>();
    vi.mocked(api.ImportIso).mockReturnValue(imported.promise);
    vi.mocked(api.ExtractIso).mockReturnValue(extracted.promise);

    const chain = importAndExtract('/media/dl/Win11 23H2.iso');
    expect(getSetupOperations()).toMatchObject({ stage: 'importing', fileName: 'Win11 23H2.iso' });
    // A second click while the chain runs starts nothing.
    expect(await importAndExtract('/other.iso')).toBe(false);

    emit('import-iso:progress', { filename: 'Win11 23H2.iso', percent: 30 });
    emit('import-iso:progress', { filename: 'Win11 23H2.iso', percent: 100 });
    expect(getSetupOperations().percent).toBe(100);

    imported.resolve('Win11 23H2.iso');
    await vi.waitFor(() => expect(getSetupOperations().stage).toBe('extracting'));
    expect(api.ExtractIso).toHaveBeenCalledWith('Win11 23H2.iso');
    // The extraction starts from nothing and follows only its own events.
    expect(getSetupOperations().percent).toBe(0);
    expect(isSubscribed('import-iso:progress')).toBe(false);
    emit('extract-iso:progress', { percent: 42 });
    emit('extract-iso:progress', { percent: 40 });
    expect(getSetupOperations().percent).toBe(42);
    extracted.resolve();
    expect(await chain).toBe(true);
    expect(getSetupOperations()).toMatchObject({ stage: 'idle', isoError: null, endedCount: 1 });
    expect(api.ImportIso).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['import', 'ImportIso', '', 'Failed to import ISO. Please try again.'],
    ['import', 'ImportIso', 'delete the current ISO in Step 1 before importing another ISO', null],
    ['extraction', 'ExtractIso', '', 'Failed to extract ISO. Please try again.'],
    ['extraction', 'ExtractIso', 'failed to inject startnet.cmd into boot.wim: boot.wim not found', null],
  ] as const)('shows a failed %s with the service text or the fallback (%#)', async (_, method, text, fallback) => {
    vi.mocked(api.ImportIso).mockResolvedValue('w.iso');
    vi.mocked(api.ExtractIso).mockResolvedValue(undefined);
    vi.mocked(api[method]).mockRejectedValue(new api.ApiError(text));
    expect(await importAndExtract('/w.iso')).toBe(false);
    expect(getSetupOperations()).toMatchObject({ stage: 'idle', isoError: fallback ?? text });
    if (method === 'ImportIso') expect(api.ExtractIso).not.toHaveBeenCalled();
  });
});

describe('cancel', () => {
  it.each([
    ['import', 'ISO import was cancelled', { step: 'import', fileName: 'w.iso' }, 0],
    ['extraction', 'ISO extraction was cancelled', { step: 'extract', fileName: 'w.iso' }, 1],
  ] as const)('ends a cancelled %s as cancelled, not as failed', async (_, text, cancelled, extractions) => {
    vi.mocked(api.ImportIso).mockImplementation(async () => {
      if (extractions === 0) throw new api.ApiError(text);
      return 'w.iso';
    });
    vi.mocked(api.ExtractIso).mockRejectedValue(new api.ApiError(text));
    expect(await importAndExtract('/dl/w.iso')).toBe(false);
    expect(getSetupOperations()).toMatchObject({ stage: 'idle', isoError: null, cancelled });
    expect(api.ExtractIso).toHaveBeenCalledTimes(extractions);
    // The next operation starts without the old notice.
    vi.mocked(api.ExtractIso).mockResolvedValue(undefined);
    await extractImported('w.iso');
    expect(getSetupOperations().cancelled).toBeNull();
  });

  it('starts no extraction when the cancel came as the copy completed', async () => {
    const imported = deferred<string>();
    vi.mocked(api.ImportIso).mockReturnValue(imported.promise);
    vi.mocked(api.CancelImportIso).mockResolvedValue(false); // too late for the service
    const chain = importAndExtract('/dl/w.iso');
    expect(await cancelIsoStep('import')).toBe(false);
    imported.resolve('w.iso');
    expect(await chain).toBe(false);
    expect(api.ExtractIso).not.toHaveBeenCalled();
    expect(getSetupOperations()).toMatchObject({ stage: 'idle', isoError: null, cancelled: null });
  });
});

describe('the end of an operation', () => {
  it('is shown only once the open screen has read the workspace after it', async () => {
    const stagesWhileReading: string[] = [];
    setWorkspaceRefresh(async () => {
      stagesWhileReading.push(getSetupOperations().stage);
    });
    vi.mocked(api.ImportIso).mockResolvedValue('w.iso');
    vi.mocked(api.ExtractIso).mockResolvedValue(undefined);
    vi.mocked(api.DeleteIso).mockResolvedValue(undefined);
    await importAndExtract('/dl/w.iso');
    await deleteWorkspace('extracted', 'w.iso');
    expect(stagesWhileReading).toEqual(['extracting', 'deleting']);
    expect(getSetupOperations()).toMatchObject({ stage: 'idle', endedCount: 2 });
  });
});

describe('deletion', () => {
  it('collects the log while it runs and keeps it with the outcome on success', async () => {
    const deleted = deferred<void>();
    vi.mocked(api.DeleteIso).mockReturnValue(deleted.promise);
    const run = deleteWorkspace('extracted', 'windows.iso');
    expect(getSetupOperations().stage).toBe('deleting');
    emit('delete-iso:log', { line: 'Starting ISO deletion...' });
    emit('delete-iso:log', { line: 'Deleting sources\\install.wim...' });
    expect(getSetupOperations().deleteLog).toEqual(['Starting ISO deletion...', 'Deleting sources\\install.wim...']);
    deleted.resolve();
    expect(await run).toBe(true);
    expect(getSetupOperations()).toMatchObject({
      stage: 'idle',
      deleteLog: ['Starting ISO deletion...', 'Deleting sources\\install.wim...'],
      deletedName: 'windows.iso',
      resetCount: 1,
    });
    expect(isSubscribed('delete-iso:log')).toBe(false);
  });

  it('keeps the log and shows the reason when it fails', async () => {
    vi.mocked(api.DeleteIso).mockImplementation(async () => {
      emit('delete-iso:log', { line: 'Starting ISO deletion...' });
      throw new api.ApiError('');
    });
    expect(await deleteWorkspace('windows.iso')).toBe(false);
    expect(getSetupOperations()).toMatchObject({
      stage: 'idle',
      isoError: 'Failed to delete ISO. Please try again.',
      deleteLog: ['Starting ISO deletion...'],
      resetCount: 0,
    });
  });
});

describe('update injection', () => {
  it('shows the service refusal, e.g. without DISM', async () => {
    vi.mocked(api.InjectMsu).mockRejectedValue(new api.ApiError('failed to mount install.wim index 1: dism not found'));
    const run = injectUpdate('/dl/windows11.0-kb5034765-x64.msu');
    expect(getSetupOperations()).toMatchObject({ msuRunning: true, msuFileName: 'windows11.0-kb5034765-x64.msu' });
    expect(await run).toBe(false);
    expect(getSetupOperations()).toMatchObject({
      msuRunning: false,
      msuError: 'failed to mount install.wim index 1: dism not found',
    });
  });
});
