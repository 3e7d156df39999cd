import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as api from '../api';
import { NavDrawer } from '../shell/NavDrawer';
import { NavigationProvider } from '../shell/navigation';
import { emit as emitEvent, reconnect } from '../test/apiMock';
import { renderWithMantine } from '../test/render';
import { UpdateNotice } from './UpdateNotice';
import { refreshUpdateStatus, resetUpdateStatusStore, useUpdateStatus, useUpdateStatusWatch } from '../stores/updateStatusStore';

vi.mock('../api', async (original) => (await import('../test/apiMock')).mockApi(original));

function status(state: api.UpdateState, availableVersion?: string): api.UpdateStatus {
  return { currentVersion: '1.2.0', state, availableVersion, downloadedBytes: 0, totalBytes: 0, progress: 0, canRestart: false, canCheck: true };
}

const statusIs = (next: api.UpdateStatus) => vi.mocked(api.GetUpdateStatus).mockResolvedValue(next);
const emit = (name: string) => act(() => emitEvent(name, {}));
const notice = () => screen.queryByTestId('update-notice');
const badge = () => screen.queryByTestId('update-nav-badge');
const settingsEntry = () => screen.getByRole('button', { name: /^Settings/ });

function Watch() {
  useUpdateStatusWatch();
  return null;
}

function renderShell() {
  return renderWithMantine(
    <NavigationProvider>
      <Watch />
      <NavDrawer />
      <UpdateNotice />
    </NavigationProvider>,
  );
}

beforeEach(() => {
  resetUpdateStatusStore();
  window.history.replaceState(null, '', '/setup');
});

afterEach(() => vi.clearAllMocks());

describe('update badge and notice', () => {
  it('reads the status at start and after each updater step, badging Settings while an update is pending', async () => {
    statusIs(status('checking'));
    renderShell();
    await waitFor(() => expect(api.GetUpdateStatus).toHaveBeenCalledTimes(1));
    expect(badge()).toBeNull();

    const steps: [string, api.UpdateStatus, boolean][] = [
      ['updater:update-available', status('available', '1.3.0'), true],
      ['updater:download-started', status('downloading', '1.3.0'), true],
      ['updater:download-progress', status('downloading', '1.3.0'), true],
      ['updater:verifying', status('verifying', '1.3.0'), true],
      ['updater:installing', status('installing', '1.3.0'), true],
      ['updater:update-ready', status('ready', '1.3.0'), true],
      ['updater:error', status('error', '1.3.0'), false],
      ['updater:check-started', status('checking'), false],
      ['updater:no-update', status('up-to-date'), false],
    ];
    for (const [event, next, badged] of steps) {
      statusIs(next);
      const calls = vi.mocked(api.GetUpdateStatus).mock.calls.length;
      emit(event);
      await waitFor(() => expect(badge() !== null).toBe(badged));
      expect(api.GetUpdateStatus, event).toHaveBeenCalledTimes(calls + 1);
    }
    statusIs(status('available', '1.3.0'));
    act(() => reconnect());
    await waitFor(() => expect(badge()).not.toBeNull());
  });

  it('announces an available version until closed, and again only for a newer one', async () => {
    statusIs(status('available', '1.3.0'));
    renderShell();
    await screen.findByText('A new version of Brevault (v1.3.0) is available.');
    expect(badge()).not.toBeNull();

    fireEvent.click(screen.getByRole('button', { name: 'Dismiss notification' }));
    await waitFor(() => expect(notice()).toBeNull());
    expect(badge()).not.toBeNull();

    emit('updater:update-available'); // the same version found again
    await waitFor(() => expect(api.GetUpdateStatus).toHaveBeenCalledTimes(2));
    expect(notice()).toBeNull();

    statusIs(status('available', '1.4.0'));
    emit('updater:update-available');
    await screen.findByText('A new version of Brevault (v1.4.0) is available.');
  });

  it('goes to Settings from the notice, and opening Settings dismisses the available version', async () => {
    statusIs(status('available', '1.3.0'));
    renderShell();
    fireEvent.click(await screen.findByRole('button', { name: 'Go to Settings' }));
    expect(window.location.pathname).toBe('/settings');
    await waitFor(() => expect(notice()).toBeNull());
    fireEvent.click(screen.getByRole('button', { name: 'Setup' }));
    expect(notice()).toBeNull();

    statusIs(status('available', '1.4.0'));
    emit('updater:update-available');
    await screen.findByText('A new version of Brevault (v1.4.0) is available.');
    fireEvent.click(settingsEntry());
    await waitFor(() => expect(notice()).toBeNull());
    fireEvent.click(screen.getByRole('button', { name: 'Setup' }));
    expect(notice()).toBeNull();
  });
});

describe('update status store', () => {
  it('keeps the newest read when an older one answers late', async () => {
    const answers: ((value: api.UpdateStatus) => void)[] = [];
    vi.mocked(api.GetUpdateStatus).mockImplementation(() => new Promise((resolve) => answers.push(resolve)));
    const seen: (string | undefined)[] = [];
    function Probe() {
      seen.push(useUpdateStatus().status?.state);
      return null;
    }
    renderWithMantine(<Probe />);
    const first = refreshUpdateStatus();
    const second = refreshUpdateStatus();
    await act(async () => {
      answers[1](status('downloading', '1.3.0'));
      await second;
      answers[0](status('checking'));
      await first;
    });
    expect(seen.at(-1)).toBe('downloading');
  });
});
