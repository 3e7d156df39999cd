import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as api from '../../api';
import { setFlashInProgress } from '../../flash/flashInProgress';
import { renderWithMantine } from '../../test/render';
import { SetupPage } from './SetupPage';
import { importAndExtract, resetSetupOperations } from './setupOperations';

const handlers = new Map<string, (payload: unknown) => void>();
const order: string[] = [];

vi.mock('../../api', async (original) => ({
  ...(await original<typeof import('../../api')>()),
  GetIsoImportStatus: vi.fn(),
  GetExtractIsoStatus: vi.fn(),
  GetMsuInjectStatus: vi.fn(),
  GetImportedIso: vi.fn(),
  GetIsoInfo: vi.fn(),
  GetWimImages: vi.fn(),
  GetEditionSelectionStatus: vi.fn(),
  GetSelectedWimIndex: vi.fn(),
  SelectWimImage: vi.fn(),
  ImportIso: vi.fn(),
  ExtractIso: vi.fn(),
  GetPEDriverTree: vi.fn(),
  DescribeAssetPaths: vi.fn(),
  ImportPEDrivers: vi.fn(),
  DeletePEDriver: vi.fn(),
  subscribe: vi.fn((name: string, handler: (payload: unknown) => void) => {
    handlers.set(name, handler);
    return () => handlers.delete(name);
  }),
  onReconnect: vi.fn(() => () => {}),
}));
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

const emit = (name: string, payload: unknown) => act(() => handlers.get(name)?.(payload));

beforeEach(() => {
  order.length = 0;
  resetSetupOperations();
  answer('GetPEDriverTree', []);
});

afterEach(() => {
  setFlashInProgress(false);
  vi.resetAllMocks();
  handlers.clear();
});

describe('Setup screen', { timeout: 30_000 }, () => {
  it('re-attaches to a running extraction, then shows the prepared image', async () => {
    preparedWorkspace();
    answer('GetExtractIsoStatus', { inProgress: true, percent: 40 });
    answer('GetImportedIso', 'windows.iso');
    answer('GetIsoInfo', unknown);
    renderWithMantine(<SetupPage />);

    const bar = await screen.findByRole('progressbar', { name: 'Extracting windows.iso...' });
    expect(Number.parseFloat(bar.getAttribute('aria-valuetext') ?? '')).toBeGreaterThanOrEqual(40);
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
    expect(Number.parseInt(bar.getAttribute('aria-valuetext') ?? '', 10)).toBeGreaterThanOrEqual(75);

    answer('GetImportedIso', 'extracted');
    answer('GetIsoInfo', win11);
    emit('extract-iso:finished', { filename: 'windows.iso' });
    await screen.findByText('Selected ISO Infromation :');
    const summary = screen.getByTestId('iso-info');
    for (const [label, value] of Object.entries(win11)) {
      expect(within(summary).getByLabelText(label).textContent).toBe(value);
    }
    expect(screen.queryByRole('progressbar', { name: /Extracting/ })).toBeNull();
    expect(screen.getByRole('button', { name: 'Delete ISO' })).toBeTruthy();
    expect(screen.getByRole('textbox', { name: 'Edition' })).toBeTruthy();
    expect(screen.getByTestId('update-catalog-link').getAttribute('href')).toMatch(/\?q=%22Windows\+11%22\+22631\+x64$/);
  });

  it('follows its own import into the extraction with a fresh bar', async () => {
    preparedWorkspace();
    answer('GetImportedIso', '');
    answer('GetIsoInfo', unknown);
    let finishImport!: (name: string) => void;
    let finishExtraction!: () => void;
    vi.mocked(api.ImportIso).mockReturnValue(new Promise((resolve) => (finishImport = resolve)));
    vi.mocked(api.ExtractIso).mockReturnValue(new Promise((resolve) => (finishExtraction = () => resolve())));
    renderWithMantine(<SetupPage />);
    await screen.findByRole('button', { name: 'Import ISO' });

    let chain!: Promise<boolean>;
    act(() => {
      chain = importAndExtract('/downloads/Win11.iso');
    });
    const importing = await screen.findByRole('progressbar', { name: 'Importing Win11.iso...' });
    emit('import-iso:progress', { filename: 'Win11.iso', percent: 100, bytesCopied: 10, totalBytes: 10 });
    expect(Number.parseFloat(importing.getAttribute('aria-valuetext') ?? '')).toBeGreaterThanOrEqual(100);
    // Let the smoothing timer catch up with the report.
    await act(() => new Promise((resolve) => setTimeout(resolve, 300)));

    emit('import-iso:finished', { filename: 'Win11.iso' });
    await act(async () => finishImport('Win11.iso'));
    const extracting = await screen.findByRole('progressbar', { name: 'Extracting Win11.iso...' });
    expect(Number.parseFloat(extracting.getAttribute('aria-valuetext') ?? '')).toBeLessThan(1);
    expect(api.ExtractIso).toHaveBeenCalledWith('Win11.iso');

    answer('GetImportedIso', 'extracted');
    answer('GetIsoInfo', win11);
    await act(async () => {
      finishExtraction();
      await chain;
    });
    await screen.findByText('Selected ISO Infromation :');
  });

  it('offers the import on an empty workspace', async () => {
    preparedWorkspace();
    answer('GetImportedIso', '');
    answer('GetIsoInfo', unknown);
    renderWithMantine(<SetupPage />);
    await screen.findByRole('button', { name: 'Import ISO' });
    expect(screen.queryByText('Selected ISO Infromation :')).toBeNull();
    expect(api.GetWimImages).not.toHaveBeenCalled();
    expect((screen.getByRole('button', { name: 'Import .msu' }) as HTMLButtonElement).disabled).toBe(true);
  });

  it('turns read-only while a USB flash runs', async () => {
    preparedWorkspace();
    answer('GetSelectedWimIndex', 2);
    setFlashInProgress(true);
    renderWithMantine(<SetupPage />);
    await screen.findByText('Selected ISO Infromation :');
    expect(screen.getByText("USB flash is in progress. Setup steps can't be changed until it completes.")).toBeTruthy();
    for (const name of ['Delete ISO', 'Select Edition', 'Import .msu', 'Add files', 'Add folder']) {
      expect((screen.getByRole('button', { name }) as HTMLButtonElement).disabled, name).toBe(true);
    }
  });

  it('clears the chosen edition when the selection fails', async () => {
    preparedWorkspace();
    answer('GetSelectedWimIndex', 2);
    vi.mocked(api.SelectWimImage).mockRejectedValue(new api.ApiError(''));
    renderWithMantine(<SetupPage />);
    const edition = (await screen.findByRole('textbox', { name: 'Edition' })) as HTMLInputElement;
    await waitFor(() => expect(edition.value).toBe('Windows 11 Pro'));
    fireEvent.click(screen.getByRole('button', { name: 'Select Edition' }));
    await screen.findByText('Failed to select edition. Please try again.');
    expect(api.SelectWimImage).toHaveBeenCalledWith(2);
    expect(edition.value).toBe('');
    expect(screen.queryByText(/Selected Edition:/)).toBeNull();
  });

  it('says so when the injection status cannot be read', async () => {
    preparedWorkspace();
    vi.mocked(api.GetMsuInjectStatus).mockRejectedValue(
      new api.ApiError('MSU injection requires recovery: an unfinished MSU operation for kb.msu may have modified install.wim'),
    );
    renderWithMantine(<SetupPage />);
    await screen.findByText('Failed to read MSU injection status. Delete and reimport the ISO before trying again.');
    expect(screen.getByText(/an unfinished MSU operation for kb.msu/)).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Import .msu' })).toBeNull();
  });

  it('imports dropped drivers and removes one after asking', async () => {
    preparedWorkspace();
    const storage = { name: 'Storage', isDirectory: true, relativePath: 'Storage', children: [] };
    vi.mocked(api.DescribeAssetPaths).mockResolvedValue([storage]);
    vi.mocked(api.ImportPEDrivers).mockResolvedValue(undefined);
    vi.mocked(api.DeletePEDriver).mockResolvedValue(undefined);
    renderWithMantine(<SetupPage />);
    await screen.findByText('No WinPE drivers imported yet.');

    emit('winpe-drivers:dropped', { files: ['/drivers/Storage'] });
    const waiting = await screen.findByRole('tree', { name: 'WinPE drivers waiting to be imported' });
    expect(within(waiting).getByRole('treeitem', { name: 'Storage' })).toBeTruthy();
    expect(api.DescribeAssetPaths).toHaveBeenCalledWith(['/drivers/Storage']);

    answer('GetPEDriverTree', [storage]);
    fireEvent.click(screen.getByRole('button', { name: 'Import WinPE Drivers' }));
    const imported = await screen.findByRole('tree', { name: 'Imported WinPE drivers' });
    expect(api.ImportPEDrivers).toHaveBeenCalledWith(['/drivers/Storage']);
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
