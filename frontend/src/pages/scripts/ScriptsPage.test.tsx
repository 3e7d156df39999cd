import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import * as api from '../../api';
import { setFlashInProgress } from '../../stores/flashInProgress';
import { NavigationProvider } from '../../shell/navigation';
import { emit } from '../../test/apiMock';
import { renderWithMantine } from '../../test/render';
import { ScriptsPage } from './ScriptsPage';

vi.mock('../../api', async (original) => (await import('../../test/apiMock')).mockApi(original));
vi.mock('../../notify', () => ({ showError: vi.fn(), showSuccess: vi.fn() }));

const script = (name: string, autoSoftwareInstall: boolean, assets: number): api.Script => ({
  id: `script-${name}`,
  name,
  autoSoftwareInstall,
  assets: Array.from({ length: assets }, (_, index) => ({
    fileName: `f${index}`,
    location: `custom/${name}/f${index}`,
  })),
});

afterEach(() => {
  setFlashInProgress(false);
  vi.clearAllMocks();
});

function renderList() {
  return renderWithMantine(
    <NavigationProvider>
      <ScriptsPage />
    </NavigationProvider>,
  );
}

describe('scripts list', { timeout: 30_000 }, () => {
  it('shows the empty state, then a script saved elsewhere without a manual refresh', async () => {
    vi.mocked(api.ListScripts).mockResolvedValueOnce([]);
    renderList();
    await screen.findByText('No scripts found');
    expect(screen.getByRole('heading', { name: 'Scripts (0)' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Create script' })).toBeTruthy();

    vi.mocked(api.ListScripts).mockResolvedValueOnce([script('Office', true, 1), script('Cleanup', false, 0)]);
    act(() => emit('scripts:changed'));
    const office = await screen.findByRole('listitem', { name: 'Office' });
    expect(screen.getByRole('heading', { name: 'Scripts (2)' })).toBeTruthy();
    expect(within(office).getByText('1 asset')).toBeTruthy();
    expect(within(office).getByText('Software')).toBeTruthy();
    const cleanup = screen.getByRole('listitem', { name: 'Cleanup' });
    expect(within(cleanup).getByText('0 assets')).toBeTruthy();
    expect(within(cleanup).getByText('PowerShell Script')).toBeTruthy();
  });

  it('keeps existing rows closed during a flash but still allows a new script', async () => {
    vi.mocked(api.ListScripts).mockResolvedValue([script('Office', true, 1)]);
    setFlashInProgress(true);
    renderList();
    await screen.findByRole('listitem', { name: 'Office' });
    expect(
      screen.getByText("USB flash is in progress. Existing scripts can't be edited until it completes."),
    ).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Edit Office' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: 'Actions for Office' }));
    await waitFor(() => expect(screen.getByRole('menuitem', { name: 'Delete' })).toBeTruthy());
    const enabled = (label: string) => !screen.getByRole('menuitem', { name: label }).hasAttribute('disabled');
    expect([enabled('Edit'), enabled('Open file location'), enabled('Delete')]).toEqual([false, true, false]);
    expect((screen.getByRole('button', { name: 'Create' }) as HTMLButtonElement).disabled).toBe(false);
  });
});
