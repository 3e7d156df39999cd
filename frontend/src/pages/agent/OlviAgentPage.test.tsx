import { act, cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as api from '../../api';
import { resetAgentRunForTesting } from '../../stores/agentRunStore';
import { resetApiKeyStatus } from '../../stores/apiKeyStatus';
import { showError } from '../../notify';
import { NavigationProvider } from '../../shell/navigation';
import { emit, reconnect } from '../../test/apiMock';
import { renderWithMantine } from '../../test/render';
import { OlviAgentPage } from './OlviAgentPage';

vi.mock('../../api', async (original) => (await import('../../test/apiMock')).mockApi(original));
vi.mock('../../notify', () => ({ showError: vi.fn(), showSuccess: vi.fn() }));

const chat = (id: string, title: string, messages: api.AgentChatMessage[] = []): api.AgentChat => ({
  id,
  title,
  createdAt: '2026-12-17T03:00:00Z',
  updatedAt: '2026-12-17T03:00:00Z',
  messages,
});

function renderPage() {
  return renderWithMantine(
    <NavigationProvider>
      <OlviAgentPage />
    </NavigationProvider>,
  );
}

async function openChatMenu(title: string, item: string) {
  fireEvent.click(screen.getByRole('button', { name: `Chat actions for ${title}` }));
  fireEvent.click(await screen.findByRole('menuitem', { name: item }));
}

beforeEach(() => {
  resetApiKeyStatus();
  vi.mocked(api.HasAgentApiKey).mockResolvedValue(true);
});

afterEach(() => {
  resetAgentRunForTesting();
  vi.clearAllMocks();
  window.history.pushState(null, '', '/');
});

describe('without an API key', () => {
  it('points to Settings', async () => {
    vi.mocked(api.HasAgentApiKey).mockResolvedValue(false);
    window.history.pushState(null, '', '/olviagent');
    renderPage();
    await screen.findByText('Add your OpenRouter API key in Settings to chat with Olvi Agent.');
    expect(api.ListAgentChats).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: 'Open Settings' }));
    expect(window.location.pathname).toBe('/settings');
  });

  it('says so when the key cannot be checked', async () => {
    vi.mocked(api.HasAgentApiKey).mockRejectedValue(new api.ApiError(''));
    renderPage();
    await screen.findByText('Unable to check Olvi Agent API key status.');
  });
});

describe('sessions', () => {
  it('creates a chat when there is none and shows the empty chat', async () => {
    vi.mocked(api.ListAgentChats).mockResolvedValue([]);
    vi.mocked(api.CreateAgentChat).mockResolvedValue(chat('chat-a', 'New chat'));
    renderPage();
    await screen.findByText('Olvi sets up Brevault so you can deploy machines fast.');
    expect(api.CreateAgentChat).toHaveBeenCalledTimes(1);
    expect(api.CreateAgentChat).toHaveBeenCalledWith('');
    for (const prompt of [
      'Help me set up Brevault',
      'Did I set up Brevault properly?',
      'How do I inject the latest Windows update?',
      'Create a deployment script for new workstations',
    ]) {
      expect(screen.getByRole('button', { name: prompt })).toBeTruthy();
    }
    expect(screen.getByPlaceholderText('Ask Olvi anything about Brevault...')).toBeTruthy();
  });

  it('renames with white space collapsed and refuses an empty name', async () => {
    vi.mocked(api.ListAgentChats).mockResolvedValue([chat('chat-a', 'New chat')]);
    vi.mocked(api.RenameAgentChat).mockResolvedValue({ ...chat('chat-a', 'Office setup'), customTitle: true });
    renderPage();
    await screen.findByRole('listitem', { name: 'New chat' });
    await openChatMenu('New chat', 'Rename');
    const field = await screen.findByRole('textbox', { name: 'Chat name' });
    fireEvent.change(field, { target: { value: '   ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await screen.findByText('Chat name cannot be empty.');
    expect(api.RenameAgentChat).not.toHaveBeenCalled();

    fireEvent.change(field, { target: { value: '  Office \n  setup ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await screen.findByRole('listitem', { name: 'Office setup' });
    expect(api.RenameAgentChat).toHaveBeenCalledWith('chat-a', 'Office setup');
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
  });

  it('asks before deleting and replaces the last chat with a fresh one', async () => {
    vi.mocked(api.ListAgentChats).mockResolvedValue([chat('chat-a', 'Office setup')]);
    vi.mocked(api.CreateAgentChat).mockResolvedValue(chat('chat-b', 'New chat'));
    renderPage();
    await screen.findByRole('listitem', { name: 'Office setup' });
    await openChatMenu('Office setup', 'Delete');
    const dialog = await screen.findByRole('dialog', { name: 'Delete chat?' });
    expect(
      within(dialog).getByText(
        'Permanently delete “Office setup” and its locally saved conversation history? This cannot be undone.',
      ),
    ).toBeTruthy();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Delete' }));
    await screen.findByRole('listitem', { name: 'New chat' });
    expect(api.DeleteAgentChat).toHaveBeenCalledWith('chat-a');
    expect(screen.queryByRole('listitem', { name: 'Office setup' })).toBeNull();
  });

  it('keeps the chat when the service refuses to delete it', async () => {
    vi.mocked(api.ListAgentChats).mockResolvedValue([chat('chat-a', 'Office setup')]);
    vi.mocked(api.DeleteAgentChat).mockRejectedValue(new api.ApiError('cannot delete a chat while a response is in progress'));
    renderPage();
    await screen.findByRole('listitem', { name: 'Office setup' });
    await openChatMenu('Office setup', 'Delete');
    fireEvent.click(within(await screen.findByRole('dialog')).getByRole('button', { name: 'Delete' }));
    await waitFor(() => expect(showError).toHaveBeenCalled());
    expect(screen.getByRole('listitem', { name: 'Office setup' })).toBeTruthy();
    expect(api.CreateAgentChat).not.toHaveBeenCalled();
  });
});

describe('a response', () => {
  async function sendInEmptyChat(text: string) {
    vi.mocked(api.ListAgentChats).mockResolvedValue([chat('chat-a', 'New chat')]);
    renderPage();
    const box = await screen.findByRole('textbox', { name: 'Message' });
    fireEvent.change(box, { target: { value: text } });
    fireEvent.keyDown(box, { key: 'Enter' });
    await waitFor(() => expect(api.StartAgentRun).toHaveBeenCalled());
    const [chatId, runId, message] = vi.mocked(api.StartAgentRun).mock.calls[0];
    return { chatId, runId, message, box };
  }

  it('streams its own run in seq order, asks for approval and ends as a message', async () => {
    vi.mocked(api.StartAgentRun).mockImplementation(async (_chat, runId) => runId);
    const { chatId, runId, message } = await sendInEmptyChat('  List   my disks ');
    expect([chatId, message, runId.length > 0]).toEqual(['chat-a', 'List   my disks', true]);
    expect(screen.getByTestId('chat-title').textContent).toBe('List my disks');
    expect(screen.getByPlaceholderText('Message Olvi Agent...')).toBeTruthy();

    act(() => {
      emit('agent:text-delta', { runId, seq: 2, delta: ' disks.' });
      emit('agent:text-delta', { runId: 'someone-else', seq: 1, delta: 'Ignore me' });
      emit('agent:thinking-delta', { runId, seq: 1, delta: 'Checking' });
      emit('agent:tool-approval-request', {
        runId,
        seq: 3,
        approvalId: 'approval-1',
        toolCallId: 'call-1',
        toolName: 'powershell',
        input: { command: 'Get-Disk' },
      });
    });
    expect(screen.getByText(/disks\./).textContent).toBe('disks.');
    expect(screen.queryByText('Ignore me')).toBeNull();
    expect(screen.getByText('Get-Disk')).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: 'Approve' }));
    await waitFor(() => expect(api.RespondAgentToolApproval).toHaveBeenCalledWith('approval-1', true, ''));
    await waitFor(() => expect(screen.queryByRole('button', { name: 'Approve' })).toBeNull());

    act(() => {
      emit('agent:done', { runId, seq: 5, stopped: false });
      emit('agent:tool-output', { runId, seq: 4, toolCallId: 'call-1', output: 'Disk 0 Online' });
    });
    expect(screen.getByText('Disk 0 Online')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Stop response' })).toBeNull();
    expect(screen.getByRole('button', { name: 'Send message' })).toBeTruthy();

    act(() => emit('agent:usage', { chatId: 'chat-a', tokensUsed: 5000, contextWindowTokens: 20000, percent: 25 }));
    expect(screen.getByTestId('context-usage').textContent).toContain('25% context');
  });

  it('shows the fallback when a run fails without a text, and stops on request', async () => {
    const { runId } = await sendInEmptyChat('Hello');
    fireEvent.click(screen.getByRole('button', { name: 'Stop response' }));
    await waitFor(() => expect(api.StopAgentRun).toHaveBeenCalledTimes(1));
    expect(screen.getByPlaceholderText('Stopping previous response...')).toBeTruthy();
    act(() => emit('agent:error', { runId, seq: 1, error: '' }));
    expect(screen.getByRole('alert').textContent).toBe('OpenRouter request failed.');
    expect(screen.getByPlaceholderText('Message Olvi Agent...')).toBeTruthy();
  });

  it('gives the text back when the service refuses to start', async () => {
    vi.mocked(api.StartAgentRun).mockRejectedValue(new api.ApiError(''));
    const { box } = await sendInEmptyChat('Hello');
    await waitFor(() => expect(showError).toHaveBeenCalledWith(expect.any(api.ApiError), 'Failed to start Olvi Agent response.'));
    await waitFor(() => expect((box as HTMLTextAreaElement).value).toBe('Hello'));
    expect(screen.queryByTestId('user-message')).toBeNull();
    expect(screen.getByTestId('chat-title').textContent).toBe('New chat');
  });

  it('goes on streaming while the screen is away and can still be stopped when it is back', async () => {
    vi.mocked(api.StartAgentRun).mockImplementation(async (_chat, runId) => runId);
    const { runId } = await sendInEmptyChat('Hello');
    act(() => emit('agent:text-delta', { runId, seq: 1, delta: 'Hi' }));
    cleanup();

    act(() => emit('agent:text-delta', { runId, seq: 2, delta: ' there' }));
    const recorded: api.AgentChatMessage = { id: 'm-user', role: 'user', text: 'Hello', createdAt: '2026-12-17T03:01:00Z' };
    vi.mocked(api.ListAgentChats).mockResolvedValue([chat('chat-a', 'Hello', [recorded])]);
    renderPage();
    expect((await screen.findByText(/Hi there/)).textContent).toBe('Hi there');
    fireEvent.click(screen.getByRole('button', { name: 'Stop response' }));
    await waitFor(() => expect(api.StopAgentRun).toHaveBeenCalledTimes(1));

    act(() => emit('agent:done', { runId, seq: 3, stopped: true }));
    expect(screen.getByText(/Hi there/)).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Send message' })).toBeTruthy();
  });

  it('after a reload shows the running response in its chat, to answer and stop', async () => {
    const asked: api.AgentChatMessage = { id: 'run-9-user', role: 'user', text: 'Clean up', createdAt: '2026-12-17T03:01:00Z' };
    vi.mocked(api.ListAgentChats).mockResolvedValue([chat('chat-a', 'Newer chat'), chat('chat-b', 'Clean up', [asked])]);
    vi.mocked(api.GetActiveAgentRun).mockResolvedValue({
      active: true,
      runId: 'run-9',
      chatId: 'chat-b',
      state: 'streaming',
      seq: 3,
      stopRequested: false,
      text: 'Removing the folder.',
      parts: [
        { type: 'text', text: 'Removing the folder.' },
        { type: 'tool', toolCallId: 'call-1', toolName: 'powershell', state: 'approval-requested', input: { command: 'Remove-Item C:\\temp' } },
      ],
      pendingApprovals: [{ approvalId: 'approval-1', toolCallId: 'call-1', toolName: 'powershell', input: { command: 'Remove-Item C:\\temp' } }],
    });
    renderPage();
    fireEvent.click(await screen.findByRole('button', { name: 'Approve' }));
    expect(screen.getByTestId('chat-title').textContent).toBe('Clean up');
    expect(screen.getByText('Removing the folder.')).toBeTruthy();
    await waitFor(() => expect(api.RespondAgentToolApproval).toHaveBeenCalledWith('approval-1', true, ''));
    fireEvent.click(screen.getByRole('button', { name: 'Stop response' }));
    await waitFor(() => expect(api.StopAgentRun).toHaveBeenCalledTimes(1));

    act(() => emit('agent:done', { runId: 'run-9', seq: 4, stopped: true }));
    expect(screen.getByRole('button', { name: 'Send message' })).toBeTruthy();
  });

  it('asks for the running response again when the event stream comes back', async () => {
    vi.mocked(api.ListAgentChats).mockResolvedValue([chat('chat-a', 'New chat')]);
    renderPage();
    await screen.findByRole('textbox', { name: 'Message' });
    await waitFor(() => expect(api.GetActiveAgentRun).toHaveBeenCalledTimes(1));
    act(() => reconnect());
    await waitFor(() => expect(api.GetActiveAgentRun).toHaveBeenCalledTimes(2));
  });

  it('keeps Shift+Enter as a new line', async () => {
    vi.mocked(api.ListAgentChats).mockResolvedValue([chat('chat-a', 'New chat')]);
    renderPage();
    const box = await screen.findByRole('textbox', { name: 'Message' });
    fireEvent.change(box, { target: { value: 'Hello' } });
    fireEvent.keyDown(box, { key: 'Enter', shiftKey: true });
    expect(api.StartAgentRun).not.toHaveBeenCalled();
  });
});
