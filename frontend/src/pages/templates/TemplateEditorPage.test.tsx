import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as api from '../../api';
import { setFlashInProgress } from '../../stores/flashInProgress';
import { showError } from '../../notify';
import { NavigationProvider } from '../../shell/navigation';
import { pathForPage } from '../../shell/pages';
import { renderWithMantine } from '../../test/render';
import { TemplateEditorPage } from './TemplateEditorPage';

vi.mock('../../api', async (original) => (await import('../../test/apiMock')).mockApi(original));
vi.mock('../../notify', () => ({ showError: vi.fn(), showSuccess: vi.fn() }));

const scripts: api.Script[] = [
  { id: 'script-a', name: 'Alpha', autoSoftwareInstall: false, assets: [] },
  { id: 'script-b', name: 'Beta', autoSoftwareInstall: false, assets: [] },
];
const records: api.DownloadedSoftwareRecord[] = [
  {
    packageId: 'Mozilla.Firefox',
    name: 'Firefox',
    version: '128.0',
    status: 'completed',
    installerHash: 'AB',
    installerPath: 'x',
  },
  { packageId: 'Google.Chrome', name: 'Chrome', version: '1', status: 'failed', installerHash: '', installerPath: '' },
];
const admin = { username: 'admin', password: 'secret', accountType: 'Administrator' };
const stored: api.Template = {
  name: 'Office PCs',
  accounts: [admin],
  taskSequence: [
    { type: 'script', scriptId: 'script-b' },
    { type: 'software', packageId: 'Mozilla.Firefox' },
  ],
  autoDownloadDrivers: false,
};

function renderEditor(currentName: string | null) {
  return renderWithMantine(
    <NavigationProvider>
      <TemplateEditorPage currentName={currentName} />
    </NavigationProvider>,
  );
}

beforeEach(() => {
  vi.mocked(api.ListScripts).mockResolvedValue(scripts);
  vi.mocked(api.GetDownloadedSoftware).mockResolvedValue(records);
  vi.mocked(api.GetTemplate).mockResolvedValue(stored);
  vi.mocked(api.CreateTemplate).mockResolvedValue(undefined);
  vi.mocked(api.UpdateTemplate).mockResolvedValue(undefined);
});

afterEach(() => {
  setFlashInProgress(false);
  vi.clearAllMocks();
});

const save = () => fireEvent.click(screen.getByRole('button', { name: 'Save' }));
const taskNames = () => screen.queryAllByTestId('task-item').map((item) => item.getAttribute('aria-label'));

describe('template editor', { timeout: 30_000 }, () => {
  it('starts a new template with one Administrator row, checks the rows, then creates it', async () => {
    renderEditor(null);
    const name = await screen.findByLabelText('Template Name');
    expect(api.GetTemplate).not.toHaveBeenCalled();
    expect(screen.getByRole('heading', { name: 'New template' })).toBeTruthy();
    fireEvent.change(name, { target: { value: ' Lab ' } });
    save();
    expect(await screen.findByText('Username is required')).toBeTruthy();
    expect(screen.getByText('Password is required')).toBeTruthy();
    expect(api.CreateTemplate).not.toHaveBeenCalled();

    const row = screen.getByRole('group', { name: 'Account 1' });
    fireEvent.change(within(row).getByLabelText('Username'), { target: { value: 'lab.' } });
    expect(screen.getByText('Username cannot end with a period')).toBeTruthy();
    fireEvent.change(within(row).getByLabelText('Username'), { target: { value: 'lab' } });
    fireEvent.change(within(row).getByLabelText('Password'), { target: { value: 'pw' } });
    const toggle = within(row).getByRole('button', { name: 'Show password' });
    fireEvent.mouseDown(toggle);
    expect((within(row).getByLabelText('Password') as HTMLInputElement).type).toBe('text');

    fireEvent.click(screen.getByRole('button', { name: 'Add software' }));
    const picker = await screen.findByRole('dialog', { name: 'Add Software' });
    expect(within(picker).queryByText(/Chrome/)).toBeNull(); // failed downloads are not offered
    fireEvent.click(within(picker).getByLabelText('Firefox 128.0'));
    fireEvent.click(within(picker).getByRole('button', { name: 'Add selected' }));
    await waitFor(() => expect(taskNames()).toEqual(['Firefox 128.0']));

    save();
    await waitFor(() => expect(api.CreateTemplate).toHaveBeenCalled());
    expect(api.CreateTemplate).toHaveBeenCalledWith(
      ' Lab ', // the service stores the name as given
      [{ username: 'lab', password: 'pw', accountType: 'Administrator' }],
      [{ type: 'software', packageId: 'Mozilla.Firefox' }],
      true,
    );
  });

  it('asks before leaving a new template only once something was entered', async () => {
    renderEditor(null);
    const name = await screen.findByLabelText('Template Name');
    const leaving = () => {
      const event = new Event('beforeunload', { cancelable: true });
      window.dispatchEvent(event);
      return event.defaultPrevented;
    };
    expect(leaving()).toBe(false);
    fireEvent.change(name, { target: { value: 'Lab' } });
    await waitFor(() => expect(leaving()).toBe(true));
  });

  it('updates a stored template under its current name, keeping its order and drivers switch', async () => {
    renderEditor('Office PCs');
    await waitFor(() => expect(taskNames()).toEqual(['Beta', 'Firefox 128.0']));
    expect(screen.getByRole('heading', { name: 'Edit template' })).toBeTruthy();
    expect(
      (screen.getByRole('switch', { name: /Automatically download latest drivers/ }) as HTMLInputElement).checked,
    ).toBe(false);

    fireEvent.click(screen.getByRole('button', { name: 'Add script' }));
    const picker = await screen.findByRole('dialog', { name: 'Add Script' });
    expect(within(picker).queryByLabelText('Beta')).toBeNull(); // already in the sequence
    fireEvent.click(within(picker).getByLabelText('Alpha'));
    fireEvent.click(within(picker).getByRole('button', { name: 'Add selected' }));
    await waitFor(() => expect(taskNames()).toEqual(['Beta', 'Firefox 128.0', 'Alpha']));
    fireEvent.change(screen.getByLabelText('Template Name'), { target: { value: 'Office Laptops' } });

    save();
    await waitFor(() => expect(api.UpdateTemplate).toHaveBeenCalled());
    expect(api.UpdateTemplate).toHaveBeenCalledWith(
      'Office PCs',
      'Office Laptops',
      [admin],
      [
        { type: 'script', scriptId: 'script-b' },
        { type: 'software', packageId: 'Mozilla.Firefox' },
        { type: 'script', scriptId: 'script-a' },
      ],
      false,
    );
  });

  it('flags steps whose target is gone and refuses to save until they are removed', async () => {
    vi.mocked(api.GetTemplate).mockResolvedValue({
      ...stored,
      taskSequence: [
        { type: 'script', scriptId: 'script-deleted' },
        { type: 'software', packageId: 'Google.Chrome' },
      ],
    });
    renderEditor('Office PCs');
    expect(await screen.findByText('Script is no longer available')).toBeTruthy();
    expect(screen.getByText('Software is no longer downloaded')).toBeTruthy();
    save();
    expect(screen.getByText('Remove unavailable software or scripts from the task sequence before saving.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Remove script-deleted' }));
    fireEvent.click(screen.getByRole('button', { name: 'Remove Google.Chrome' }));
    save();
    await waitFor(() =>
      expect(api.UpdateTemplate).toHaveBeenCalledWith('Office PCs', 'Office PCs', [admin], [], false),
    );
  });

  it('refuses to save when the task sequence data could not be loaded', async () => {
    vi.mocked(api.GetDownloadedSoftware).mockRejectedValue(
      new api.ApiError('failed to parse downloaded software records: x'),
    );
    renderEditor('Office PCs');
    const text = 'Task sequence data could not be loaded. Refresh the page and try again.';
    expect(await screen.findByText(text)).toBeTruthy();
    expect(showError).toHaveBeenCalledWith(
      expect.objectContaining({ message: 'failed to parse downloaded software records: x' }),
      expect.anything(),
    );
    save();
    expect(screen.getAllByText(text)).toHaveLength(2); // the note, and the refusal beside Save
    expect(api.UpdateTemplate).not.toHaveBeenCalled();
  });

  it('turns read-only during a flash and refuses to save', async () => {
    renderEditor('Office PCs');
    await waitFor(() => expect(taskNames()).toHaveLength(2));
    act(() => setFlashInProgress(true));
    expect(screen.getByTestId('flash-note').textContent).toBe(
      "USB flash is in progress. Deployment templates can't be edited until it completes.",
    );
    expect((screen.getByLabelText('Template Name') as HTMLInputElement).disabled).toBe(true);
    expect((screen.getByRole('button', { name: 'Add account' }) as HTMLButtonElement).disabled).toBe(true);
    save();
    expect(screen.getByText('Deployment templates cannot be changed while a USB flash is in progress.')).toBeTruthy();
    expect(api.UpdateTemplate).not.toHaveBeenCalled();
  });

  it('says on the accounts field that an administrator is required, and refuses to save without one', async () => {
    renderEditor('Office PCs');
    await waitFor(() => expect(taskNames()).toHaveLength(2));
    expect(screen.queryByTestId('accounts-error')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Remove account 1' }));
    expect(screen.getByTestId('accounts-error').textContent).toBe('At least one administrator account is required.');
    save();
    await waitFor(() => expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Add account' })));
    expect(api.UpdateTemplate).not.toHaveBeenCalled();
    expect(showError).not.toHaveBeenCalled();
  });

  it('keeps an absent account list absent, and applies the administrator rule once accounts are added', async () => {
    vi.mocked(api.GetTemplate).mockResolvedValue({ ...stored, accounts: null });
    renderEditor('Office PCs');
    await waitFor(() => expect(taskNames()).toHaveLength(2));
    expect(screen.queryByTestId('accounts-error')).toBeNull();
    save();
    await waitFor(() => expect(api.UpdateTemplate).toHaveBeenCalled());
    expect(api.UpdateTemplate).toHaveBeenCalledWith('Office PCs', 'Office PCs', null, stored.taskSequence, false);

    vi.mocked(api.UpdateTemplate).mockClear();
    fireEvent.click(screen.getByRole('button', { name: 'Add account' }));
    fireEvent.click(screen.getByRole('button', { name: 'Remove account 1' }));
    expect(screen.getByTestId('accounts-error').textContent).toBe('At least one administrator account is required.');
    save();
    await waitFor(() => expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Add account' })));
    expect(api.UpdateTemplate).not.toHaveBeenCalled();
  });

  it('opens the stored template whose name is empty and renames it as typed', async () => {
    vi.mocked(api.GetTemplate).mockResolvedValue({ ...stored, name: '' });
    renderEditor('');
    await waitFor(() => expect(taskNames()).toHaveLength(2));
    expect(api.GetTemplate).toHaveBeenCalledWith('');
    expect(screen.getByRole('heading', { name: 'Edit template' })).toBeTruthy();
    save();
    expect(screen.getByText('A valid template name is required to save the template.')).toBeTruthy();
    fireEvent.change(screen.getByLabelText('Template Name'), { target: { value: '  lead' } });
    save();
    await waitFor(() => expect(api.UpdateTemplate).toHaveBeenCalled());
    expect(api.UpdateTemplate).toHaveBeenCalledWith('', '  lead', [admin], stored.taskSequence, false);
  });

  it('shows every problem of the form after one Save', async () => {
    vi.mocked(api.ListScripts).mockRejectedValue(new api.ApiError('scripts.json is unreadable'));
    renderEditor(null);
    await screen.findByLabelText('Template Name');
    save();
    expect(await screen.findByText('A valid template name is required to save the template.')).toBeTruthy();
    expect(screen.getByText('Username is required')).toBeTruthy();
    expect(screen.getByText('Password is required')).toBeTruthy();
    // The load failure is said in its card and beside Save.
    expect(screen.getAllByText('Task sequence data could not be loaded. Refresh the page and try again.')).toHaveLength(2);
    expect(api.CreateTemplate).not.toHaveBeenCalled();
  });

  it('points from an empty software list to the Software page', async () => {
    vi.mocked(api.GetDownloadedSoftware).mockResolvedValue([]);
    renderEditor(null);
    await screen.findByLabelText('Template Name');
    fireEvent.click(screen.getByRole('button', { name: 'Add software' }));
    const picker = await screen.findByRole('dialog', { name: 'Add Software' });
    expect(within(picker).getByText('No downloaded software available.')).toBeTruthy();
    fireEvent.click(within(picker).getByRole('button', { name: 'Download software on the Software page' }));
    await waitFor(() => expect(window.location.pathname).toBe(pathForPage('software')));
  });
});
