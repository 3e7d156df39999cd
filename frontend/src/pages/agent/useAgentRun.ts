import { useCallback, useEffect } from 'react';
import { onReconnect, type AgentChatTokenUsage } from '../../api';
import {
  respondToApproval,
  resyncAgentRun,
  setFinishedRunSink,
  setLostRunSink,
  startAgentRun,
  stopAgentRun,
  useAgentRunSnapshot,
} from '../../stores/agentRunStore';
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

/**
 * This window's one response as the screen shows it; the run itself outlives the screen. The
 * screen asks the service for the running response when it opens and whenever the event stream
 * came back, so a reloaded page shows it again (and can answer its approvals and stop it).
 */
export function useAgentRun(
  chats: Pick<AgentChats, 'addUserMessage' | 'addMessage' | 'removeMessage' | 'setUsage' | 'load' | 'select'>,
): AgentRun {
  const { run, stopPending, answering } = useAgentRunSnapshot();
  const { addUserMessage, addMessage, removeMessage, setUsage, load, select } = chats;

  // A run that ends while the screen is open becomes a message of its chat here.
  useEffect(() => {
    setFinishedRunSink(addMessage);
    return () => setFinishedRunSink(null);
  }, [addMessage]);

  // A run whose end was lost: what the service recorded is read again.
  useEffect(() => {
    setLostRunSink(() => void load());
    return () => setLostRunSink(null);
  }, [load]);

  useEffect(() => {
    let open = true;
    void resyncAgentRun().then((chatId) => {
      // A response found running on opening is shown in its chat, with its approvals.
      if (open && chatId) select(chatId);
    });
    const offReconnect = onReconnect(() => void resyncAgentRun());
    return () => {
      open = false;
      offReconnect();
    };
  }, [select]);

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
