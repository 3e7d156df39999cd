import { useCallback, useEffect, useSyncExternalStore } from 'react';
import type { AgentChatTokenUsage } from '../../api';
import {
  agentRunSnapshot,
  respondToApproval,
  setFinishedRunSink,
  startAgentRun,
  stopAgentRun,
  subscribeAgentRun,
} from '../../agent/agentRunStore';
import { newRunId, type RunView } from '../../agent/runView';
import { useEvent } from '../../hooks/useEvent';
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

/** This window's one response as the screen shows it; the run itself outlives the screen. */
export function useAgentRun(chats: Pick<AgentChats, 'addUserMessage' | 'addMessage' | 'removeMessage' | 'setUsage'>): AgentRun {
  const { run, stopPending, answering } = useSyncExternalStore(subscribeAgentRun, agentRunSnapshot);
  const { addUserMessage, addMessage, removeMessage, setUsage } = chats;

  // A run that ends while the screen is open becomes a message of its chat here.
  useEffect(() => {
    setFinishedRunSink(addMessage);
    return () => setFinishedRunSink(null);
  }, [addMessage]);

  useEvent('agent:usage', ({ chatId, tokensUsed, contextWindowTokens, percent }) => {
    const usage: AgentChatTokenUsage = { tokensUsed, contextWindowTokens, percent };
    setUsage(chatId, usage);
  });

  const send = useCallback(
    async (chat: ScreenChat, text: string) => {
      const runId = newRunId();
      const message = text.trim();
      const userEntryId = `${runId}-user`;
      addUserMessage(chat.id, { id: userEntryId, role: 'user', text: message, createdAt: new Date().toISOString(), status: 'sent' });
      const started = await startAgentRun(chat.id, runId, message);
      if (!started) removeMessage(chat.id, userEntryId, chat.title);
      return started;
    },
    [addUserMessage, removeMessage],
  );

  return { run, stopPending, answering, send, stop: stopAgentRun, respond: respondToApproval };
}
