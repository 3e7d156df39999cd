import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as api from '../api';
import { emit, reconnect } from '../test/apiMock';
import {
  agentRunSnapshot,
  gapWaitMs,
  resetAgentRunForTesting,
  resyncAgentRun,
  setLostRunSink,
  startAgentRun,
} from './agentRunStore';

vi.mock('../api', async (original) => (await import('../test/apiMock')).mockApi(original));
vi.mock('../notify', () => ({ showError: vi.fn(), showSuccess: vi.fn() }));

function running(runId: string, seq: number, extra: Partial<api.AgentRunStatus> = {}): api.AgentRunStatus {
  return {
    active: true,
    runId,
    chatId: 'chat-1',
    state: 'streaming',
    seq,
    stopRequested: false,
    text: '',
    parts: [],
    pendingApprovals: [],
    ...extra,
  };
}

const idleStatus: api.AgentRunStatus = { ...running('', 0), active: false, chatId: '', state: 'idle' };

beforeEach(() => {
  vi.useFakeTimers();
  vi.mocked(api.StartAgentRun).mockImplementation(async (_chat, runId) => runId);
});

afterEach(() => {
  resetAgentRunForTesting();
  vi.useRealTimers();
  vi.clearAllMocks();
});

describe('re-attaching to the running response', () => {
  it('asks the service when a gap in the events stays open', async () => {
    await startAgentRun('chat-1', 'run-1', 'hi');
    emit('agent:text-delta', { runId: 'run-1', seq: 1, delta: 'a' });
    emit('agent:text-delta', { runId: 'run-1', seq: 3, delta: 'c' });
    expect(agentRunSnapshot().run?.text).toBe('a');
    vi.mocked(api.GetActiveAgentRun).mockResolvedValue(running('run-1', 3, { text: 'abc', parts: [{ type: 'text', text: 'abc' }] }));

    await vi.advanceTimersByTimeAsync(gapWaitMs - 1);
    expect(api.GetActiveAgentRun).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(api.GetActiveAgentRun).toHaveBeenCalledTimes(1);
    expect(agentRunSnapshot().run).toMatchObject({ text: 'abc', nextSeq: 4, heldBack: [] });

    emit('agent:done', { runId: 'run-1', seq: 4, stopped: false });
    expect(agentRunSnapshot().run).toBeNull();
  });

  it('takes up a run this page never saw, and one the event stream lost the end of', async () => {
    const lost = vi.fn();
    setLostRunSink(lost);
    vi.mocked(api.GetActiveAgentRun).mockResolvedValue(running('run-9', 2, { stopRequested: true }));
    expect(await resyncAgentRun()).toBe('chat-1');
    expect(agentRunSnapshot()).toMatchObject({ run: { runId: 'run-9', nextSeq: 3 }, stopPending: true });
    emit('agent:text-delta', { runId: 'run-9', seq: 3, delta: 'more' });
    expect(agentRunSnapshot().run?.text).toBe('more');

    // The stream came back after the run ended: its end never arrived.
    vi.mocked(api.GetActiveAgentRun).mockResolvedValue(idleStatus);
    reconnect();
    await vi.runAllTimersAsync();
    expect(agentRunSnapshot().run).toBeNull();
    expect(lost).toHaveBeenCalledWith('chat-1');
  });

  it('leaves a run that is still starting alone', async () => {
    let answer: (runId: string) => void = () => {};
    vi.mocked(api.StartAgentRun).mockImplementation(() => new Promise((resolve) => (answer = resolve)));
    vi.mocked(api.GetActiveAgentRun).mockResolvedValue(idleStatus);
    const started = startAgentRun('chat-1', 'run-1', 'hi');
    expect(await resyncAgentRun()).toBeNull();
    expect(agentRunSnapshot().run?.runId).toBe('run-1');
    answer('run-1');
    expect(await started).toBe(true);
  });

  it('shows the response that made the service refuse a new one', async () => {
    vi.mocked(api.StartAgentRun).mockRejectedValue(new api.ApiError('an Olvi Agent response is already in progress'));
    vi.mocked(api.GetActiveAgentRun).mockResolvedValue(
      running('run-old', 5, {
        pendingApprovals: [{ approvalId: 'approval-1', toolCallId: 'call-1', toolName: 'write', input: { path: 'a.ps1' } }],
        parts: [{ type: 'tool', toolCallId: 'call-1', toolName: 'write', state: 'approval-requested', input: { path: 'a.ps1' } }],
      }),
    );
    expect(await startAgentRun('chat-1', 'run-new', 'hi')).toBe(false);
    await vi.runAllTimersAsync();
    expect(agentRunSnapshot().run?.runId).toBe('run-old');
    expect(agentRunSnapshot().run?.parts[0]).toMatchObject({ approvalId: 'approval-1', state: 'approval-requested' });
  });

  it('without the service, shows what arrived, skipping the gap', async () => {
    await startAgentRun('chat-1', 'run-1', 'hi');
    emit('agent:text-delta', { runId: 'run-1', seq: 1, delta: 'a' });
    emit('agent:done', { runId: 'run-1', seq: 3, stopped: false });
    vi.mocked(api.GetActiveAgentRun).mockRejectedValue(new api.ApiError(''));
    reconnect();
    await vi.runAllTimersAsync();
    expect(agentRunSnapshot().run).toBeNull();
  });
});
