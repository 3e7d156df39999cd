import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as api from '../../api';
import { showError } from '../../notify';
import { renderWithMantine } from '../../test/render';
import { refreshUpdateStatus, resetUpdateStatusStore } from '../../stores/updateStatusStore';
import { UpdatesCard } from './UpdatesCard';

vi.mock('../../api', async (original) => (await import('../../test/apiMock')).mockApi(original));
vi.mock('../../notify', () => ({ showError: vi.fn(), showSuccess: vi.fn() }));

function status(state: api.UpdateState, extra: Partial<api.UpdateStatus> = {}): api.UpdateStatus {
  return { currentVersion: '1.2.0', state, downloadedBytes: 0, totalBytes: 0, progress: 0, canRestart: false, canCheck: true, ...extra };
}

const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;

async function showCard(current: api.UpdateStatus) {
  vi.mocked(api.GetUpdateStatus).mockResolvedValue(current);
  await act(() => refreshUpdateStatus());
  return renderWithMantine(<UpdatesCard />);
}

/** A call that answers when the test says so. */
function held() {
  let answer: () => void = () => {};
  let fail: (error: Error) => void = () => {};
  const promise = new Promise<void>((resolve, reject) => {
    answer = resolve;
    fail = reject;
  });
  return { promise, answer: () => act(async () => answer()), fail: (error: Error) => act(async () => fail(error)) };
}

beforeEach(() => {
  resetUpdateStatusStore();
  vi.mocked(api.GetChangelogUrl).mockResolvedValue('https://brevault.app/changelog');
});

afterEach(() => vi.clearAllMocks());

describe('updates section', () => {
  it('shows the running version, the state with the version found, the release and the changelog link', async () => {
    await showCard(
      status('available', {
        availableVersion: '1.3.0',
        releaseName: 'Brevault 1.3.0',
        releaseNotes: 'Faster flashing.',
        publishedAt: '2026-12-01T10:20:30Z',
      }),
    );
    expect(screen.getByTestId('update-running-version').textContent).toBe('Brevault 1.2.0');
    expect(screen.getByTestId('update-state').textContent).toBe('Update available: v1.3.0');
    expect(screen.getByText('Faster flashing.')).toBeTruthy();
    const link = await screen.findByRole('link', { name: 'View Changelog' });
    expect(link.getAttribute('href')).toBe('https://brevault.app/changelog');
  });

  it('runs one action at a time and reads the status again when it ends', async () => {
    await showCard(status('available', { availableVersion: '1.3.0' }));
    const download = held();
    vi.mocked(api.DownloadUpdate).mockReturnValue(download.promise);
    fireEvent.click(button('Download and install'));
    expect(button('Check for updates').disabled).toBe(true);
    expect(api.DownloadUpdate).toHaveBeenCalledTimes(1);

    vi.mocked(api.GetUpdateStatus).mockResolvedValue(status('ready', { availableVersion: '1.3.0', canRestart: true }));
    await download.answer();
    await waitFor(() => expect(button('Restart and apply').disabled).toBe(false));
    expect(screen.queryByRole('button', { name: 'Download and install' })).toBeNull();
    expect(button('Check for updates').disabled).toBe(false);
  });

  it('shows the download progress, the failure text and the busy reason', async () => {
    const view = await showCard(status('downloading', { availableVersion: '1.3.0', progress: 51, downloadedBytes: 522, totalBytes: 1024 }));
    expect(screen.getByTestId('update-progress-text').textContent).toBe('51% downloaded');
    expect(screen.getByRole('progressbar', { name: 'Update download' }).getAttribute('aria-valuenow')).toBe('51');
    view.unmount();

    const error = 'failed to verify update: update signature does not match the signing key';
    vi.mocked(api.GetUpdateStatus).mockResolvedValue(status('error', { availableVersion: '1.3.0', errorStage: 'verify', error }));
    await act(() => refreshUpdateStatus());
    const failed = renderWithMantine(<UpdatesCard />);
    expect(screen.getByTestId('update-state').textContent).toBe('Update failed: v1.3.0');
    expect(screen.getByTestId('update-error').textContent).toBe(error);
    failed.unmount();

    const busyReason = 'USB Flash In Progress: USB flashing is still in progress. Wait for it to complete before applying an update.';
    vi.mocked(api.GetUpdateStatus).mockResolvedValue(status('ready', { availableVersion: '1.3.0', busyReason }));
    await act(() => refreshUpdateStatus());
    renderWithMantine(<UpdatesCard />);
    expect(screen.getByTestId('update-busy').textContent).toBe(busyReason);
    expect(button('Restart and apply').disabled).toBe(true);
  });

  it('disables the check with the reason beside it in a build without a feed', async () => {
    const reason = 'This build of Brevault has no update feed configured, so it cannot check for updates.';
    const view = await showCard(status('idle', { canCheck: false, cannotCheckReason: reason }));
    expect(screen.getByTestId('update-running-version').textContent).toBe('Brevault 1.2.0');
    expect(button('Check for updates').disabled).toBe(true);
    expect(screen.getByTestId('update-cannot-check').textContent).toBe(reason);
    expect(button('Check for updates').getAttribute('aria-describedby')).toBe('update-cannot-check');
    fireEvent.click(button('Check for updates'));
    expect(api.CheckForUpdates).not.toHaveBeenCalled();
    view.unmount();

    // A build that can check says nothing of the kind.
    await showCard(status('idle'));
    expect(button('Check for updates').disabled).toBe(false);
    expect(screen.queryByTestId('update-cannot-check')).toBeNull();
  });

  it('falls back to its own texts when the service gives none', async () => {
    vi.mocked(api.GetUpdateStatus).mockRejectedValue(new api.ApiError(''));
    await act(() => refreshUpdateStatus());
    renderWithMantine(<UpdatesCard />);
    expect(screen.getByText('Unable to read update status.')).toBeTruthy();

    vi.mocked(api.GetUpdateStatus).mockResolvedValue(status('idle'));
    await act(() => refreshUpdateStatus());
    expect(screen.queryByText('Unable to read update status.')).toBeNull();
    vi.mocked(api.CheckForUpdates).mockRejectedValue(new api.ApiError('', 500));
    fireEvent.click(button('Check for updates'));
    await waitFor(() => expect(showError).toHaveBeenCalledWith(expect.any(api.ApiError), 'The update action failed.'));
  });

  it('takes a lost connection during a restart as the restart, not a failure', async () => {
    await showCard(status('ready', { availableVersion: '1.3.0', canRestart: true }));
    const restart = held();
    vi.mocked(api.RestartUpdate).mockReturnValue(restart.promise);
    fireEvent.click(button('Restart and apply'));
    await restart.fail(new api.ApiError('', 0));
    await screen.findByText('Brevault is restarting with the new version.');
    expect(showError).not.toHaveBeenCalled();
    expect(button('Restart and apply').disabled).toBe(true);
  });
});
