import { useCallback, useRef, useState } from 'react';
import { RespondAgentToolApproval, StartAgentRun, StopAgentRun, type AgentChatTokenUsage } from '../../api';
import {
  markApprovalAnswered,
  newRunId,
  receiveRunEvent,
  releaseHeldBack,
  runEntry,
  startRunView,
  type RunEvent,
  type RunView,
} from '../../agent/runView';
import { useEvent, useReconnect } from '../../hooks/useEvent';
import { showError } from '../../notify';
import type { AgentChats, ScreenChat } from './useAgentChats';

export interface AgentRun {
  run: RunView | null;
  stopPending: boolean;
  answering: ReadonlySet<string>;
  /** Resolves false when the service refused to start (the text goes back to the composer). */
  send: (chat: ScreenChat, text: string) => Promise<boolean>;
  stop: () => Promise<void>;
  respond: (approvalId: string, approved: boolean) => Promise<void>;
}

/** Watches this window's one response: sends, follows its events, stops and answers approvals. */
export function useAgentRun(chats: Pick<AgentChats, 'addUserMessage' | 'addMessage' | 'removeMessage' | 'setUsage'>): AgentRun {
  const [run, setRun] = useState<RunView | null>(null);
  const [stopPending, setStopPending] = useState(false);
  const [answering, setAnswering] = useState<ReadonlySet<string>>(new Set());
  const { addUserMessage, addMessage, removeMessage, setUsage } = chats;

  // The events arrive one at a time outside rendering: the ref is the run, the state shows it.
  const current = useRef<RunView | null>(null);
  const show = useCallback((next: RunView | null) => {
    current.current = next;
    setRun(next);
  }, []);

  const settle = useCallback(
    (next: RunView | null) => {
      if (!next || next === current.current) return;
      if (next.phase === 'running') return show(next);
      // A run that ended becomes a message of its chat.
      const entry = runEntry(next, new Date().toISOString());
      if (entry) addMessage(next.chatId, entry);
      show(null);
      setStopPending(false);
      setAnswering(new Set());
    },
    [addMessage, show],
  );

  const take = (event: RunEvent) => current.current && settle(receiveRunEvent(current.current, event));
  useEvent('agent:text-delta', (payload) => take({ kind: 'text', ...payload }));
  useEvent('agent:thinking-delta', (payload) => take({ kind: 'thinking', ...payload }));
  useEvent('agent:tool-input-available', (payload) => take({ kind: 'tool-input', ...payload }));
  useEvent('agent:tool-approval-request', (payload) => take({ kind: 'tool-approval', ...payload }));
  useEvent('agent:tool-output', (payload) => take({ kind: 'tool-output', ...payload }));
  useEvent('agent:done', (payload) => take({ kind: 'done', ...payload }));
  useEvent('agent:error', (payload) => take({ kind: 'error', ...payload }));
  useEvent('agent:usage', ({ chatId, tokensUsed, contextWindowTokens, percent }) => {
    const usage: AgentChatTokenUsage = { tokensUsed, contextWindowTokens, percent };
    setUsage(chatId, usage);
  });
  useReconnect(() => current.current && settle(releaseHeldBack(current.current)));

  const send = useCallback(
    async (chat: ScreenChat, text: string) => {
      const runId = newRunId();
      const message = text.trim();
      const userEntryId = `${runId}-user`;
      // Events may come before the call answers: the view listens for this run id from the start.
      show(startRunView(runId, chat.id));
      addUserMessage(chat.id, { id: userEntryId, role: 'user', text: message, createdAt: new Date().toISOString(), status: 'sent' });
      try {
        await StartAgentRun(chat.id, runId, message);
        return true;
      } catch (error) {
        if (current.current?.runId === runId) show(null);
        removeMessage(chat.id, userEntryId, chat.title);
        showError(error, 'Failed to start Olvi Agent response.');
        return false;
      }
    },
    [addUserMessage, removeMessage, show],
  );

  const stop = useCallback(async () => {
    setStopPending(true);
    try {
      await StopAgentRun();
    } catch (error) {
      setStopPending(false);
      showError(error, 'Failed to stop the response.');
    }
  }, []);

  const respond = useCallback(async (approvalId: string, approved: boolean) => {
    setAnswering((ids) => new Set(ids).add(approvalId));
    try {
      await RespondAgentToolApproval(approvalId, approved, '');
      if (current.current) show(markApprovalAnswered(current.current, approvalId, approved));
    } catch (error) {
      showError(error, 'Failed to answer the tool approval.');
    } finally {
      setAnswering((ids) => {
        const next = new Set(ids);
        next.delete(approvalId);
        return next;
      });
    }
  }, [show]);

  return { run, stopPending, answering, send, stop, respond };
}
