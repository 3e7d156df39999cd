import { fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as api from '../../api';
import { resetApiKeyStatus } from '../../agent/apiKeyStatus';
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

  it.each([
    ['Save', 'SaveAgentApiKey', 'Failed to save Olvi Agent API key.'],
    ['Clear', 'ClearAgentApiKey', 'Failed to remove Olvi Agent API key.'],
  ] as const)('%s falls back to its own text and keeps the state', async (button, method, fallback) => {
    vi.mocked(api.HasAgentApiKey).mockResolvedValue(true);
    vi.mocked(api[method]).mockRejectedValue(new api.ApiError(''));
    renderWithMantine(<AgentKeyCard />);
    await screen.findByText('API Key Saved');
    fireEvent.change(screen.getByLabelText('API Key'), { target: { value: 'sk-or-new' } });
    fireEvent.click(screen.getByRole('button', { name: button }));
    await waitFor(() => expect(showError).toHaveBeenCalledWith(expect.any(api.ApiError), fallback));
    expect(screen.getByText('API Key Saved')).toBeTruthy();
    expect(showSuccess).not.toHaveBeenCalled();
  });
});
