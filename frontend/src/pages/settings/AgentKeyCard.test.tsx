import { fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as api from '../../api';
import { resetApiKeyStatus } from '../../stores/apiKeyStatus';
import { showError, showSuccess } from '../../notify';
import { renderWithMantine } from '../../test/render';
import { AgentKeyCard } from './AgentKeyCard';

vi.mock('../../api', async (original) => (await import('../../test/apiMock')).mockApi(original));
vi.mock('../../notify', () => ({ showError: vi.fn(), showSuccess: vi.fn() }));

beforeEach(() => resetApiKeyStatus());
afterEach(() => vi.clearAllMocks());

describe('Olvi Agent settings', () => {
  it('saves a key and then offers to replace or clear it', async () => {
    vi.mocked(api.HasAgentApiKey).mockResolvedValue(false);
    renderWithMantine(<AgentKeyCard />);
    const field = await screen.findByPlaceholderText('Paste your API key');
    fireEvent.change(field, { target: { value: '  sk-or-123 ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await screen.findByText('API Key Saved');
    expect(api.SaveAgentApiKey).toHaveBeenCalledWith('  sk-or-123 ');
    expect(showSuccess).toHaveBeenCalledWith('Olvi Agent API key saved.');
    expect((field as HTMLInputElement).value).toBe('');
    expect(screen.getByPlaceholderText('Saved — paste a new key to replace it')).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: 'Clear' }));
    await screen.findByPlaceholderText('Paste your API key');
    expect(showSuccess).toHaveBeenCalledWith('Olvi Agent API key removed.');
    expect(screen.queryByText('API Key Saved')).toBeNull();
  });

  it('keeps a failed save in the card and offers a key file, saying what that costs', async () => {
    vi.mocked(api.HasAgentApiKey).mockResolvedValueOnce(false).mockResolvedValue(true);
    vi.mocked(api.GetAgentApiKeyStatus)
      .mockResolvedValueOnce({ saved: false, storage: '', keyFile: '/home/u/.config/Brevault/agent-api-key' })
      .mockResolvedValue({ saved: true, storage: 'file', keyFile: '/home/u/.config/Brevault/agent-api-key' });
    const refusal = 'failed to store Olvi Agent API key: store credential "Brevault-AgentApiKey": no keyring (Secret Service) is running: Cannot autolaunch D-Bus without X11 $DISPLAY';
    vi.mocked(api.SaveAgentApiKey).mockRejectedValue(new api.ApiError(refusal));
    renderWithMantine(<AgentKeyCard />);
    const field = await screen.findByPlaceholderText('Paste your API key');
    fireEvent.change(field, { target: { value: 'sk-or-123' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));

    const note = await screen.findByRole('alert', { name: 'The API key was not saved' });
    expect(note.textContent).toContain(refusal);
    expect(showError).not.toHaveBeenCalled();
    expect(screen.getByText(/anyone who can read your files or your backups can read the key/)).toBeTruthy();
    expect(screen.getByText('/home/u/.config/Brevault/agent-api-key')).toBeTruthy();
    expect(api.SaveAgentApiKeyToFile).not.toHaveBeenCalled();
    expect((field as HTMLInputElement).value).toBe('sk-or-123');

    fireEvent.click(screen.getByRole('button', { name: 'Keep the key in a file' }));
    await screen.findByText('API Key Saved');
    expect(api.SaveAgentApiKeyToFile).toHaveBeenCalledWith('sk-or-123');
    expect(screen.queryByRole('alert', { name: 'The API key was not saved' })).toBeNull();
    expect(screen.queryByRole('button', { name: 'Keep the key in a file' })).toBeNull();
    expect((await screen.findByTestId('agent-key-storage')).textContent).toContain('/home/u/.config/Brevault/agent-api-key');
    expect(showSuccess).toHaveBeenCalledWith('Olvi Agent API key saved.');
  });

  it('shows its own text for a failed save that carries none, and keeps the state', async () => {
    vi.mocked(api.HasAgentApiKey).mockResolvedValue(true);
    vi.mocked(api.SaveAgentApiKey).mockRejectedValue(new api.ApiError(''));
    renderWithMantine(<AgentKeyCard />);
    await screen.findByText('API Key Saved');
    fireEvent.change(screen.getByLabelText('API Key'), { target: { value: 'sk-or-new' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect((await screen.findByRole('alert', { name: 'The API key was not saved' })).textContent).toContain('Failed to save Olvi Agent API key.');
    expect(screen.getByText('API Key Saved')).toBeTruthy();
    expect(showSuccess).not.toHaveBeenCalled();
  });

  it('Clear falls back to its own text and keeps the state', async () => {
    vi.mocked(api.HasAgentApiKey).mockResolvedValue(true);
    vi.mocked(api.ClearAgentApiKey).mockRejectedValue(new api.ApiError(''));
    renderWithMantine(<AgentKeyCard />);
    await screen.findByText('API Key Saved');
    fireEvent.click(screen.getByRole('button', { name: 'Clear' }));
    await waitFor(() => expect(showError).toHaveBeenCalledWith(expect.any(api.ApiError), 'Failed to remove Olvi Agent API key.'));
    expect(screen.getByText('API Key Saved')).toBeTruthy();
    expect(showSuccess).not.toHaveBeenCalled();
  });
});
