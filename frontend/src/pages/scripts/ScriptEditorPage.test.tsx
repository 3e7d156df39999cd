import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as api from '../../api';
import { setFlashInProgress } from '../../stores/flashInProgress';
import { showError } from '../../notify';
import { NavigationProvider } from '../../shell/navigation';
import { renderWithMantine } from '../../test/render';
import { ScriptEditorPage } from './ScriptEditorPage';

vi.mock('../../api', async (original) => (await import('../../test/apiMock')).mockApi(original));
vi.mock('../../notify', () => ({ showError: vi.fn(), showSuccess: vi.fn() }));

const stored: api.Script = {
  id: 'script-1',
  name: 'Office',
  autoSoftwareInstall: true,
  assets: [
    { fileName: 'setup.exe', location: 'custom/Office/setup.exe' },
    { fileName: 'setup.xml', location: 'custom/Office/config/setup.xml' },
  ],
};

function renderEditor(currentName: string) {
  return renderWithMantine(
    <NavigationProvider>
      <ScriptEditorPage currentName={currentName} />
    </NavigationProvider>,
  );
}

// jsdom has no layout; the code editor measures text ranges.
if (!Range.prototype.getClientRects) {
  Range.prototype.getClientRects = () =>
    ({ length: 0, item: () => null, [Symbol.iterator]: [][Symbol.iterator] }) as unknown as DOMRectList;
  Range.prototype.getBoundingClientRect = () => new DOMRect();
}

beforeEach(() => {
  vi.mocked(api.GetScript).mockResolvedValue(stored);
  vi.mocked(api.SaveScript).mockResolvedValue(stored);
});

afterEach(() => {
  setFlashInProgress(false);
  vi.clearAllMocks();
});

const nameInput = () => screen.getByLabelText('Script Name') as HTMLInputElement;

describe('script editor', { timeout: 30_000 }, () => {
  it('renames a stored script, sending its assets under the new name and no code', async () => {
    vi.mocked(api.DescribeAssetPaths).mockResolvedValue([
      { name: 'notes.txt', isDirectory: false, relativePath: '', children: [] },
    ]);
    vi.mocked(api.OpenMultipleFilesDialog).mockResolvedValue(['/home/u/notes.txt']);
    renderEditor('office');
    await waitFor(() => expect(nameInput().value).toBe('Office'));
    fireEvent.change(nameInput(), { target: { value: ' Office 365 ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Add files' }));
    await screen.findByRole('treeitem', { name: 'notes.txt' });
    expect(api.OpenMultipleFilesDialog).toHaveBeenCalledWith({ title: 'Select asset files' });

    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(api.SaveScript).toHaveBeenCalled());
    expect(api.SaveScript).toHaveBeenCalledWith('Office', 'Office 365', true, '', [
      { fileName: 'setup.xml', location: 'custom/Office 365/config/setup.xml', sourcePath: '' },
      { fileName: 'setup.exe', location: 'custom/Office 365/setup.exe', sourcePath: '' },
      { fileName: 'notes.txt', location: 'custom/Office 365/notes.txt', sourcePath: '/home/u/notes.txt' },
    ]);
  });

  it('warns about a second installer and refuses to save it with the automatic agent', async () => {
    vi.mocked(api.DescribeAssetPaths).mockResolvedValue([
      { name: 'extra.MSI', isDirectory: false, relativePath: '', children: [] },
    ]);
    vi.mocked(api.OpenMultipleFilesDialog).mockResolvedValue(['/tmp/extra.MSI']);
    renderEditor('Office');
    await waitFor(() => expect(nameInput().value).toBe('Office'));
    expect(screen.queryByTestId('code-editor')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Add files' }));
    const warning = await screen.findByTestId('installer-warning');
    expect(warning.textContent).toContain('multiple installers. 2 .exe or .msi assets were added');

    // A blank name and two installers: both are said after one Save.
    fireEvent.change(nameInput(), { target: { value: ' ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(screen.getByText('Script name is required.')).toBeTruthy();
    expect(screen.getAllByText(/cannot run multiple installers\. 2 /)).toHaveLength(2); // the warning and the refusal
    expect(showError).not.toHaveBeenCalled();
    expect(api.SaveScript).not.toHaveBeenCalled();

    // Turning the agent off brings the code editor back and lifts the refusal.
    fireEvent.click(screen.getByRole('switch', { name: /Automatic Software Install Agent/ }));
    expect(await screen.findByTestId('code-editor')).toBeTruthy();
    expect(screen.queryByTestId('installer-warning')).toBeNull();
  });

  it('turns read-only for a stored script during a flash and refuses to save', async () => {
    renderEditor('Office');
    await waitFor(() => expect(nameInput().value).toBe('Office'));
    act(() => setFlashInProgress(true));
    expect(screen.getByTestId('flash-note').textContent).toBe(
      "USB flash is in progress. Existing scripts can't be edited until it completes.",
    );
    expect(nameInput().disabled).toBe(true);
    expect((screen.getByRole('button', { name: 'Add files' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(screen.getByText('Existing scripts cannot be changed while a USB flash is in progress.')).toBeTruthy();
    expect(api.SaveScript).not.toHaveBeenCalled();
  });

  it('lets a new script be written during a flash, saying when it will be used', async () => {
    setFlashInProgress(true);
    renderEditor('');
    expect(screen.getByTestId('flash-note').textContent).toContain('This new script will be saved for the next USB');
    expect(nameInput().disabled).toBe(false);
    fireEvent.change(nameInput(), { target: { value: 'Tool-1' } });
    expect(screen.getByText('Only letters (a-z, A-Z), numbers (0-9), and spaces are allowed')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    // Said on the field, with the focus moved there; the failure notification is for real failures.
    await waitFor(() => expect(document.activeElement).toBe(nameInput()));
    expect(screen.getByText('Fix the script name before saving.')).toBeTruthy();
    expect(showError).not.toHaveBeenCalled();
  });

  it('keeps the code while the automatic install switch is on and sends none', async () => {
    vi.mocked(api.GetScript).mockResolvedValue({ ...stored, autoSoftwareInstall: false, scriptContent: 'Get-Date' });
    renderEditor('Office');
    await waitFor(() => expect(nameInput().value).toBe('Office'));
    const toggle = screen.getByRole('switch', { name: /Automatic Software Install Agent/ });
    fireEvent.click(toggle);
    expect(screen.queryByTestId('code-editor')).toBeNull();
    fireEvent.click(toggle);
    await waitFor(() => expect(screen.getByTestId('code-editor').textContent).toContain('Get-Date'));
    fireEvent.click(toggle);
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(api.SaveScript).toHaveBeenCalled());
    expect(vi.mocked(api.SaveScript).mock.calls[0].slice(2, 4)).toEqual([true, '']);
  });

  it('shows the load fallback and does not save when the script cannot be read', async () => {
    vi.mocked(api.GetScript).mockRejectedValue(new api.ApiError(''));
    renderEditor('Gone');
    await screen.findByText('Failed to load the script.');
    expect(showError).toHaveBeenCalledWith(expect.any(api.ApiError), 'Failed to load the script.');
    expect((screen.getByRole('button', { name: 'Save' }) as HTMLButtonElement).disabled).toBe(true);
  });
});
