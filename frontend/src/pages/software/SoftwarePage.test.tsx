import { ModalsProvider } from '@mantine/modals';
import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import * as api from '../../api';
import { emit } from '../../test/apiMock';
import { renderWithMantine } from '../../test/render';
import { SoftwarePage } from './SoftwarePage';

vi.mock('../../api', async (original) => (await import('../../test/apiMock')).mockApi(original));
vi.mock('../../notify', () => ({ showError: vi.fn(), showSuccess: vi.fn() }));

const record = (
  packageId: string,
  name: string,
  status: 'completed' | 'failed',
  extra: Partial<api.DownloadedSoftwareRecord> = {},
): api.DownloadedSoftwareRecord => ({
  packageId,
  name,
  version: '1.0',
  status,
  installerHash: status === 'completed' ? 'AB12' : '',
  installerPath: status === 'completed' ? `${packageId.replace('.', '/')}/1.0/setup.exe` : '',
  ...extra,
});

const vsCode = record('Microsoft.VisualStudioCode', 'Visual Studio Code', 'completed', {
  siteUrl: 'https://code.visualstudio.com',
  dependencies: [record('Microsoft.VCRedist.2015+.x64', 'VC++ Runtime', 'completed', { version: '14.0' })],
});
const brokenTool = record('Contoso.Broken', 'Broken Tool', 'failed', {
  error: 'no x64 installer with machine or unknown scope found in the winget manifest',
});

function renderPage() {
  return renderWithMantine(
    <ModalsProvider>
      <SoftwarePage />
    </ModalsProvider>,
  );
}

function search(text: string) {
  const field = screen.getByRole('textbox', { name: 'Search packages' });
  fireEvent.change(field, { target: { value: text } });
  fireEvent.keyDown(field, { key: 'Enter' });
}

afterEach(() => {
  vi.resetAllMocks();
});

describe('Software screen', { timeout: 30_000 }, () => {
  it('says when no catalogue can be reached and still lists and deletes downloads', async () => {
    vi.mocked(api.IsWingetInstalled).mockResolvedValue(false);
    vi.mocked(api.GetDownloadedSoftware).mockResolvedValueOnce([vsCode, brokenTool]).mockResolvedValue([brokenTool]);
    vi.mocked(api.SearchSoftware).mockRejectedValue(
      new api.ApiError('catalogue search failed: failed to download the catalogue index: could not resolve host'),
    );
    renderPage();

    await screen.findByText('winget is not installed: searching the public catalogue index');
    search('code');
    const note = await screen.findByRole('alert', { name: 'The software catalogue cannot be reached' });
    expect(within(note).getByText(/could not resolve host/)).toBeTruthy();
    expect(api.SearchSoftware).toHaveBeenCalledWith('code');

    const list = screen.getByRole('list', { name: 'Downloaded software' });
    const code = within(list).getByRole('listitem', { name: 'Visual Studio Code' });
    expect(within(code).getByText('Completed')).toBeTruthy();
    expect(within(code).getByText('Also downloaded: VC++ Runtime 14.0')).toBeTruthy();
    const broken = within(list).getByRole('listitem', { name: 'Broken Tool' });
    expect(within(broken).getByText(brokenTool.error!)).toBeTruthy();
    expect(within(broken).getByRole('button', { name: 'Open location of Broken Tool' })).toHaveProperty('disabled', true);

    fireEvent.click(within(code).getByRole('button', { name: 'Delete Visual Studio Code' }));
    const dialog = await screen.findByRole('dialog', { name: 'Delete downloaded software?' });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Delete' }));
    await waitFor(() => expect(screen.queryByRole('listitem', { name: 'Visual Studio Code' })).toBeNull());
    expect(api.DeleteDownloadedSoftware).toHaveBeenCalledWith('Microsoft.VisualStudioCode');
    expect(screen.getByRole('heading', { name: 'Downloaded software (1)' })).toBeTruthy();
  });

  it('shows a download running with its progress, then its error', async () => {
    const found = { id: 'Contoso.Tool', name: 'Contoso Tool', version: '2.1', publisher: '', siteUrl: '', licenseUrl: '', sourceUrl: '' };
    const failure = 'installer hash mismatch: downloaded ab but the manifest declares cd';
    let answerIcon: (url: string) => void = () => {};
    vi.mocked(api.IsWingetInstalled).mockResolvedValue(true);
    vi.mocked(api.GetDownloadedSoftware)
      .mockResolvedValueOnce([])
      .mockResolvedValue([record('Contoso.Tool', 'Contoso Tool', 'failed', { version: '2.1', error: failure })]);
    vi.mocked(api.SearchSoftware).mockResolvedValue([found]);
    vi.mocked(api.GetSoftwareDetails).mockResolvedValue({ ...found, publisher: 'Contoso Ltd', siteUrl: 'https://contoso.example' });
    vi.mocked(api.GetAppIcon).mockReturnValue(new Promise((resolve) => (answerIcon = resolve)));
    renderPage();

    await screen.findByText('Searching with winget');
    search('contoso');
    fireEvent.click(await screen.findByRole('button', { name: 'Contoso Tool 2.1' }));
    const details = screen.getByRole('region', { name: 'Package details' });
    await within(details).findByText('Contoso Ltd');
    expect(within(details).getByTestId('app-icon-placeholder')).toBeTruthy();
    expect(api.GetAppIcon).toHaveBeenCalledWith('Contoso.Tool', 'https://contoso.example');
    await act(async () => answerIcon('data:image/png;base64,iVBORw0KGgo='));
    expect(within(details).getByTestId('app-icon').getAttribute('src')).toBe('data:image/png;base64,iVBORw0KGgo=');

    fireEvent.click(within(details).getByRole('button', { name: 'Download' }));
    const row = await screen.findByRole('listitem', { name: 'Contoso Tool' });
    expect(api.DownloadSoftware).toHaveBeenCalledWith('Contoso.Tool', 'Contoso Tool', '2.1');
    // Started here, the download knows the home page before any record does.
    expect(await within(row).findByTestId('app-icon')).toBeTruthy();

    act(() => {
      emit('software-download:progress', { packageId: 'Contoso.Tool', status: 'fetching-manifest', progress: 0, error: '' });
      emit('software-download:progress', { packageId: 'Contoso.Tool', status: 'downloading', progress: 40, error: '' });
    });
    const bar = within(row).getByRole('progressbar');
    expect(Number(bar.getAttribute('aria-valuenow'))).toBeGreaterThanOrEqual(40);
    expect(within(row).getAllByText('Downloading…').length).toBeGreaterThan(0);

    act(() => emit('software-download:progress', { packageId: 'Contoso.Tool', status: 'failed', progress: 0, error: failure }));
    await waitFor(() => expect(api.GetDownloadedSoftware).toHaveBeenCalledTimes(2));
    const failed = await screen.findByRole('listitem', { name: 'Contoso Tool' });
    expect(within(failed).getByText(failure)).toBeTruthy();
    expect(within(failed).getByText('Failed')).toBeTruthy();
    expect(within(failed).queryByRole('progressbar')).toBeNull();
    expect(within(details).getByRole('button', { name: 'Download again' })).toBeTruthy();
  });
});
