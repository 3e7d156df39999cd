import { act, cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as api from '../../api';
import { setFlashInProgress } from '../../stores/flashInProgress';
import { NavigationProvider } from '../../shell/navigation';
import { emit as emitEvent } from '../../test/apiMock';
import { renderWithMantine } from '../../test/render';
import { SetupPage } from './SetupPage';
import { importAndExtract, resetSetupOperations } from '../../stores/setupOperations';
import { editionFixedNote } from './setupLogic';

const order: string[] = [];

vi.mock('../../api', async (original) => (await import('../../test/apiMock')).mockApi(original));
vi.mock('../../notify', () => ({ showError: vi.fn(), showSuccess: vi.fn() }));

const unknown = { OS: 'Unknown', Version: 'Unknown', Build: 'Unknown', Architecture: 'Unknown' };
const win11 = { OS: 'Windows 11', Version: '10.0.22631.2861', Build: '22631', Architecture: 'x64' };
const editions = [
  { index: 1, name: 'Windows 11 Home', displayName: 'Windows 11 Home' },
  { index: 2, name: 'Windows 11 Pro', displayName: 'Windows 11 Pro' },
];
const idleMsu = { inProgress: false, injectedFileName: '', injectedAt: '', progress: 0, currentFileName: '' };

/** Mocks that also record the order in which the screen asks. */
function answer<T>(method: keyof typeof api, value: T) {
  vi.mocked(api[method] as () => Promise<T>).mockImplementation(async () => {
    order.push(method);
    return value;
  });
}

function preparedWorkspace() {
  answer('GetIsoImportStatus', { inProgress: false, fileName: 'windows.iso', percent: 100 });
  answer('GetExtractIsoStatus', { inProgress: false, percent: 100 });
  answer('GetMsuInjectStatus', idleMsu);
  answer('GetImportedIso', 'extracted');
  answer('GetIsoInfo', win11);
  answer('GetWimImages', editions);
  answer('GetEditionSelectionStatus', { editionSelected: false, displayName: '' });
  answer('GetSelectedWimIndex', 0);
}

const emit = (name: string, payload: unknown) => act(() => emitEvent(name, payload));
const barValue = (bar: HTMLElement) => Number(bar.getAttribute('aria-valuenow'));
const renderSetup = () =>
  renderWithMantine(
    <NavigationProvider>
      <SetupPage />
    </NavigationProvider>,
  );

beforeEach(() => {
  order.length = 0;
  resetSetupOperations();
  answer('GetPEDriverTree', []);
});

afterEach(() => {
  setFlashInProgress(false);
  vi.resetAllMocks();
});

describe('Setup screen', { timeout: 30_000 }, () => {
  it('re-attaches to a running extraction, then shows the prepared image', async () => {
    preparedWorkspace();
    answer('GetExtractIsoStatus', { inProgress: true, percent: 40 });
    answer('GetImportedIso', 'windows.iso');
    answer('GetIsoInfo', unknown);
    renderSetup();

    const bar = await screen.findByRole('progressbar', { name: 'Preparing windows.iso' });
    // Extraction is the second half of the one job.
    expect(barValue(bar)).toBeGreaterThanOrEqual(70);
    expect(screen.getByTestId('iso-step').textContent).toBe('Step 2 of 2: Extracting windows.iso');
    await waitFor(() =>
      expect(order.filter((method) => method !== 'GetPEDriverTree').slice(0, 5)).toEqual([
        'GetIsoImportStatus',
        'GetExtractIsoStatus',
        'GetMsuInjectStatus',
        'GetImportedIso',
        'GetIsoInfo',
      ]),
    );
    expect(screen.queryByRole('button', { name: 'Import ISO' })).toBeNull();

    emit('extract-iso:progress', { percent: 75 });
    expect(barValue(bar)).toBeGreaterThanOrEqual(87.5);

    answer('GetImportedIso', 'extracted');
    answer('GetIsoInfo', win11);
    emit('extract-iso:finished', { filename: 'windows.iso' });
    await screen.findByText('Selected ISO Information:');
    const summary = screen.getByTestId('iso-info');
    for (const [label, value] of Object.entries(win11)) {
      expect(within(summary).getByLabelText(label).textContent).toBe(value);
    }
    expect(screen.queryByRole('progressbar', { name: /Preparing/ })).toBeNull();
    expect(screen.getByRole('button', { name: 'Delete ISO' })).toBeTruthy();
    expect(screen.getByRole('textbox', { name: 'Edition' })).toBeTruthy();
    expect(screen.getByTestId('update-catalog-link').getAttribute('href')).toMatch(/\?q=%22Windows\+11%22\+22631\+x64$/);
  });

  it('follows its own import into the extraction on one bar in two named steps', async () => {
    preparedWorkspace();
    answer('GetImportedIso', '');
    answer('GetIsoInfo', unknown);
    let finishImport!: (name: string) => void;
    let finishExtraction!: () => void;
    vi.mocked(api.ImportIso).mockReturnValue(new Promise((resolve) => (finishImport = resolve)));
    vi.mocked(api.ExtractIso).mockReturnValue(new Promise((resolve) => (finishExtraction = () => resolve())));
    renderSetup();
    await screen.findByRole('button', { name: 'Import ISO' });

    let chain!: Promise<boolean>;
    act(() => {
      chain = importAndExtract('/downloads/Win11.iso');
    });
    const bar = await screen.findByRole('progressbar', { name: 'Preparing Win11.iso' });
    emit('import-iso:progress', { filename: 'Win11.iso', percent: 40, bytesCopied: 2.4e9, totalBytes: 6e9 });
    expect(screen.getByTestId('iso-step').textContent).toBe('Step 1 of 2: Copying 2.2 of 5.6 GB');
    emit('import-iso:progress', { filename: 'Win11.iso', percent: 100, bytesCopied: 6e9, totalBytes: 6e9 });
    expect(barValue(bar)).toBeGreaterThanOrEqual(50);
    // The smoothed bar reaches the copy's end: half of the whole job.
    await waitFor(() => expect(barValue(bar)).toBe(50));

    emit('import-iso:finished', { filename: 'Win11.iso' });
    await act(async () => finishImport('Win11.iso'));
    await screen.findByText('Step 2 of 2: Extracting Win11.iso');
    // The same bar goes on from where the copy ended.
    expect(screen.getByRole('progressbar', { name: 'Preparing Win11.iso' })).toBe(bar);
    expect(barValue(bar)).toBeGreaterThanOrEqual(50);
    expect(api.ExtractIso).toHaveBeenCalledWith('Win11.iso');

    answer('GetImportedIso', 'extracted');
    answer('GetIsoInfo', win11);
    await act(async () => {
      finishExtraction();
      await chain;
    });
    await screen.findByText('Selected ISO Information:');
  });

  it('shows an extraction another window ran until the workspace after it is read', async () => {
    preparedWorkspace();
    answer('GetExtractIsoStatus', { inProgress: true, percent: 90 });
    answer('GetImportedIso', 'windows.iso');
    answer('GetIsoInfo', unknown);
    renderSetup();
    await screen.findByRole('progressbar', { name: 'Preparing windows.iso' });

    // The workspace is read again after the end, slowly: meanwhile no card may show it as before.
    let answerImported!: (name: string) => void;
    vi.mocked(api.GetImportedIso).mockReturnValue(new Promise((resolve) => (answerImported = resolve)));
    answer('GetIsoInfo', win11);
    emit('extract-iso:finished', { filename: 'windows.iso' });
    await waitFor(() => expect(api.GetImportedIso).toHaveBeenCalledTimes(2));
    expect(screen.getByRole('progressbar', { name: 'Preparing windows.iso' })).toBeTruthy();
    expect(screen.queryByText(/is imported but not extracted yet/)).toBeNull();
    expect(screen.queryByRole('button', { name: 'Extract ISO' })).toBeNull();

    await act(async () => answerImported('extracted'));
    await screen.findByText('Selected ISO Information:');
    expect(screen.queryByRole('progressbar', { name: 'Preparing windows.iso' })).toBeNull();
  });

  it('says plainly when this system cannot inject updates, and keeps the rest working', async () => {
    preparedWorkspace();
    const why = "Update injection needs Windows' DISM, which this system does not have";
    answer('GetMsuInjectStatus', { ...idleMsu, injectionAvailable: false, injectionUnavailableReason: why });
    renderSetup();
    expect((await screen.findByTestId('msu-unavailable')).textContent).toBe(why);
    expect((screen.getByRole('button', { name: 'Import .msu' }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole('button', { name: 'Delete ISO' }) as HTMLButtonElement).disabled).toBe(false);
    expect((screen.getByRole('textbox', { name: 'Edition' }) as HTMLInputElement).disabled).toBe(false);
  });

  it('cancels its own import from the progress, and says the workspace is as it was', async () => {
    preparedWorkspace();
    answer('GetImportedIso', '');
    answer('GetIsoInfo', unknown);
    let failImport!: (error: unknown) => void;
    vi.mocked(api.ImportIso).mockReturnValue(new Promise((_, reject) => (failImport = reject)));
    vi.mocked(api.CancelImportIso).mockResolvedValue(true);
    renderSetup();
    await screen.findByRole('button', { name: 'Import ISO' });
    let chain!: Promise<boolean>;
    act(() => {
      chain = importAndExtract('/downloads/Win11.iso');
    });
    const cancel = (await screen.findByRole('button', { name: 'Cancel' })) as HTMLButtonElement;
    // Not before the service has reported the copy: a cancel sent earlier would stop nothing.
    expect(cancel.disabled).toBe(true);
    emit('import-iso:progress', { filename: 'Win11.iso', percent: 3, bytesCopied: 1.8e8, totalBytes: 6e9 });
    expect(cancel.disabled).toBe(false);
    fireEvent.click(cancel);
    await screen.findByRole('button', { name: 'Cancelling…' });
    expect(api.CancelImportIso).toHaveBeenCalledTimes(1);

    emit('import-iso:finished', { filename: 'Win11.iso' });
    await act(async () => {
      failImport(new api.ApiError('ISO import was cancelled'));
      await chain;
    });
    expect((await screen.findByTestId('iso-cancelled')).textContent).toBe(
      'Import of Win11.iso cancelled. The workspace is as it was before.',
    );
    expect(screen.getByRole('button', { name: 'Import ISO' })).toBeTruthy();
    expect(screen.queryByRole('alert')).toBeNull();
    expect(api.ExtractIso).not.toHaveBeenCalled();
  });

  it('shows the edition export with its percent and time left', async () => {
    preparedWorkspace();
    let finishExport!: () => void;
    vi.mocked(api.SelectWimImage).mockReturnValue(new Promise((resolve) => (finishExport = () => resolve())));
    renderSetup();
    const edition = (await screen.findByRole('textbox', { name: 'Edition' })) as HTMLInputElement;
    fireEvent.click(edition);
    fireEvent.click(await screen.findByRole('option', { name: 'Windows 11 Pro' }));
    const now = vi.spyOn(Date, 'now');
    now.mockReturnValue(1_000_000);
    fireEvent.click(screen.getByRole('button', { name: 'Select edition' }));
    const bar = await screen.findByRole('progressbar', { name: 'Applying Windows 11 Pro' });
    emit('wim-image:progress', { index: 2, percent: 10 });
    now.mockReturnValue(1_030_000);
    emit('wim-image:progress', { index: 1, percent: 90 }); // another edition's export: not this one
    emit('wim-image:progress', { index: 2, percent: 40 });
    expect(barValue(bar)).toBeGreaterThanOrEqual(40);
    // 30 points in 30 s: the other 60 take about a minute.
    expect(screen.getByText(/about 1 min left/)).toBeTruthy();
    now.mockRestore();

    answer('GetEditionSelectionStatus', { editionSelected: true, displayName: 'Windows 11 Pro' });
    await act(async () => finishExport());
    await screen.findByTestId('image-ready');
    expect(screen.queryByRole('progressbar', { name: 'Applying Windows 11 Pro' })).toBeNull();
  });

  it('offers the import on an empty workspace', async () => {
    preparedWorkspace();
    answer('GetImportedIso', '');
    answer('GetIsoInfo', unknown);
    renderSetup();
    await screen.findByRole('button', { name: 'Import ISO' });
    expect(screen.queryByText('Selected ISO Information:')).toBeNull();
    expect(api.GetWimImages).not.toHaveBeenCalled();
    expect((screen.getByRole('button', { name: 'Import .msu' }) as HTMLButtonElement).disabled).toBe(true);
  });

  it('offers only the deletion when the extracted image has no readable install.wim', async () => {
    preparedWorkspace();
    answer('GetImportedIso', 'extracted');
    answer('GetIsoInfo', unknown);
    renderSetup();
    const deletion = (await screen.findByRole('button', { name: 'Delete ISO' })) as HTMLButtonElement;
    expect(deletion.disabled).toBe(false);
    expect(screen.queryByRole('button', { name: 'Import ISO' })).toBeNull();
  });

  it('turns read-only while a USB flash runs', async () => {
    preparedWorkspace();
    answer('GetSelectedWimIndex', 2);
    setFlashInProgress(true);
    renderSetup();
    await screen.findByText('Selected ISO Information:');
    expect(screen.getByText("USB flash is in progress. Setup steps can't be changed until it completes.")).toBeTruthy();
    for (const name of ['Delete ISO', 'Select edition', 'Import .msu', 'Add files', 'Add folder']) {
      expect((screen.getByRole('button', { name }) as HTMLButtonElement).disabled, name).toBe(true);
    }
  });

  it('enables Select edition only for another choice, and clears the choice when the selection fails', async () => {
    preparedWorkspace();
    answer('GetSelectedWimIndex', 2);
    answer('GetEditionSelectionStatus', { editionSelected: true, displayName: 'Windows 11 Pro' });
    vi.mocked(api.SelectWimImage).mockRejectedValue(new api.ApiError(''));
    renderSetup();
    const edition = (await screen.findByRole('textbox', { name: 'Edition' })) as HTMLInputElement;
    await waitFor(() => expect(edition.value).toBe('Windows 11 Pro'));
    const select = screen.getByRole('button', { name: 'Select edition' }) as HTMLButtonElement;
    expect(select.disabled).toBe(true);
    expect(screen.getByTestId('image-ready')).toBeTruthy();

    fireEvent.click(edition);
    fireEvent.click(await screen.findByRole('option', { name: 'Windows 11 Home' }));
    expect(select.disabled).toBe(false);
    // The failed export took install.wim with it: the workspace read again says so.
    answer('GetImportedIso', 'extracted');
    answer('GetIsoInfo', unknown);
    answer('GetEditionSelectionStatus', { editionSelected: false, displayName: '' });
    fireEvent.click(select);
    await screen.findByText('Failed to select edition. Please try again.');
    expect(api.SelectWimImage).toHaveBeenCalledWith(1);
    await screen.findByText(/The extracted Windows image is incomplete/);
    expect(screen.queryByTestId('image-ready')).toBeNull();
    expect(screen.queryByTestId('selected-edition')).toBeNull();
  });

  it('keeps an edition export shown, and the image locked, when the screen is left and opened again', async () => {
    preparedWorkspace();
    let finishExport!: () => void;
    vi.mocked(api.SelectWimImage).mockReturnValue(new Promise((resolve) => (finishExport = () => resolve())));
    renderSetup();
    const edition = (await screen.findByRole('textbox', { name: 'Edition' })) as HTMLInputElement;
    fireEvent.click(edition);
    fireEvent.click(await screen.findByRole('option', { name: 'Windows 11 Home' }));
    fireEvent.click(screen.getByRole('button', { name: 'Select edition' }));
    await screen.findByRole('button', { name: 'Applying...' });
    cleanup();

    renderSetup();
    expect(((await screen.findByRole('button', { name: 'Applying...' })) as HTMLButtonElement).disabled).toBe(true);
    for (const name of ['Delete ISO', 'Import .msu']) {
      expect((screen.getByRole('button', { name }) as HTMLButtonElement).disabled, name).toBe(true);
    }
    answer('GetEditionSelectionStatus', { editionSelected: true, displayName: 'Windows 11 Home' });
    await act(async () => finishExport());
    await screen.findByTestId('image-ready');
    expect((screen.getByRole('button', { name: 'Delete ISO' }) as HTMLButtonElement).disabled).toBe(false);
  });

  it('says so when the injection status cannot be read', async () => {
    preparedWorkspace();
    vi.mocked(api.GetMsuInjectStatus).mockRejectedValue(
      new api.ApiError('MSU injection requires recovery: an unfinished MSU operation for kb.msu may have modified install.wim'),
    );
    renderSetup();
    await screen.findByText('Failed to read MSU injection status. Delete and reimport the ISO before trying again.');
    expect(screen.getByText(/an unfinished MSU operation for kb.msu/)).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Import .msu' })).toBeNull();
    // The service would refuse another edition: Step 2 says why instead of offering it.
    expect((screen.getByRole('button', { name: 'Select edition' }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByText(editionFixedNote)).toBeTruthy();
  });

  it('imports dropped drivers and removes one after asking', async () => {
    preparedWorkspace();
    const inf = { name: 'iaStorVD.inf', isDirectory: false, relativePath: 'Storage/iaStorVD.inf', children: [] };
    const storage = { name: 'Storage', isDirectory: true, relativePath: 'Storage', children: [inf] };
    vi.mocked(api.DescribeAssetPaths).mockResolvedValue([storage]);
    vi.mocked(api.ImportPEDrivers).mockResolvedValue(undefined);
    vi.mocked(api.DeletePEDriver).mockResolvedValue(undefined);
    renderSetup();
    await screen.findByText('No WinPE drivers imported yet.');

    emit('winpe-drivers:dropped', { files: ['/drivers/Storage'] });
    const waiting = await screen.findByRole('tree', { name: 'WinPE drivers waiting to be imported' });
    expect(within(waiting).getByRole('treeitem', { name: 'Storage' })).toBeTruthy();
    expect(api.DescribeAssetPaths).toHaveBeenCalledWith(['/drivers/Storage']);

    answer('GetPEDriverTree', [storage]);
    let finishImport!: () => void;
    vi.mocked(api.ImportPEDrivers).mockReturnValue(new Promise((resolve) => (finishImport = () => resolve())));
    fireEvent.click(screen.getByRole('button', { name: 'Import WinPE drivers' }));
    // A drop while the import runs is not taken (it would be cleared, unimported, at the end).
    await waitFor(() => expect(api.ImportPEDrivers).toHaveBeenCalledWith(['/drivers/Storage']));
    emit('winpe-drivers:dropped', { files: ['/drivers/Network'] });
    expect(api.DescribeAssetPaths).toHaveBeenCalledTimes(1);
    await act(async () => finishImport());
    const imported = await screen.findByRole('tree', { name: 'Imported WinPE drivers' });
    expect(screen.queryByRole('tree', { name: 'WinPE drivers waiting to be imported' })).toBeNull();

    fireEvent.click(within(imported).getByRole('button', { name: 'Remove Storage' }));
    const dialog = await screen.findByRole('dialog', { name: 'Remove imported drivers?' });
    expect(
      within(dialog).getByText(
        'This permanently removes the folder "Storage" with every driver file inside it from the following bootable USB that are made.',
      ),
    ).toBeTruthy();
    answer('GetPEDriverTree', []);
    fireEvent.click(within(dialog).getByRole('button', { name: 'Remove' }));
    await screen.findByText('No WinPE drivers imported yet.');
    expect(api.DeletePEDriver).toHaveBeenCalledWith('Storage');
  });
});
