import { useCallback, useEffect, useRef, useState } from 'react';
import {
  CreateAgentChat,
  DeleteAgentChat,
  ExportAgentChatAsMarkdown,
  GetShellInfo,
  ListAgentChats,
  RenameAgentChat,
  SaveFileDialog,
  type AgentChat,
  type AgentChatTokenUsage,
} from '../../api';
import { exportFileName, titleAfterFirstMessage } from '../../agent/chatTitle';
import type { ChatEntry } from '../../agent/runView';
import { showError, showSuccess } from '../../notify';

/** A chat as the screen keeps it: the stored chat plus the messages seen since it was read. */
export interface ScreenChat extends AgentChat {
  messages: ChatEntry[];
}

export interface AgentChats {
  /** Null until the first read. */
  chats: ScreenChat[] | null;
  selected: ScreenChat | null;
  loadFailed: boolean;
  select: (chatId: string) => void;
  load: () => Promise<void>;
  newChat: () => Promise<void>;
  rename: (chatId: string, title: string) => Promise<boolean>;
  remove: (chatId: string) => Promise<boolean>;
  exportChat: (chatId: string) => Promise<void>;
  /** Shows a sent message at once, renaming an unnamed chat the way the service does. */
  addUserMessage: (chatId: string, entry: ChatEntry) => void;
  addMessage: (chatId: string, entry: ChatEntry) => void;
  removeMessage: (chatId: string, messageId: string, title: string) => void;
  setUsage: (chatId: string, usage: AgentChatTokenUsage) => void;
}

/** Exports in the window with its save dialog; in a browser tab the page asks where to save. */
async function exportToFile(chat: AgentChat): Promise<boolean> {
  const info = await GetShellInfo();
  if (info.nativeDialogs) {
    await ExportAgentChatAsMarkdown(chat.id);
    return false;
  }
  const path = await SaveFileDialog({
    title: 'Export chat',
    defaultFilename: `${exportFileName(chat.title)}.md`,
    filters: [{ displayName: 'Markdown', pattern: '*.md' }],
  });
  if (!path) return false;
  // The dialog asks before it returns a file that exists.
  await ExportAgentChatAsMarkdown(chat.id, path, true);
  return true;
}

export function useAgentChats(): AgentChats {
  const [chats, setChats] = useState<ScreenChat[] | null>(null);
  const [selectedId, setSelectedId] = useState('');
  const [loadFailed, setLoadFailed] = useState(false);
  // One read at a time: a second mount of the same screen must not create a second first chat.
  const loading = useRef<Promise<void> | null>(null);
  const latest = useRef(chats);
  useEffect(() => {
    latest.current = chats;
  });

  const changeChat = useCallback((chatId: string, change: (chat: ScreenChat) => ScreenChat) => {
    setChats((list) => list?.map((chat) => (chat.id === chatId ? change(chat) : chat)) ?? list);
  }, []);

  const load = useCallback(() => {
    loading.current ??= (async () => {
      try {
        let list: ScreenChat[] = (await ListAgentChats()) ?? [];
        if (list.length === 0) list = [await CreateAgentChat('')];
        setChats(list.map((chat) => ({ ...chat, messages: chat.messages ?? [] })));
        setSelectedId((current) => (list.some((chat) => chat.id === current) ? current : list[0].id));
        setLoadFailed(false);
      } catch (error) {
        showError(error, 'Failed to load Olvi Agent chats.');
        setLoadFailed(true);
      } finally {
        loading.current = null;
      }
    })();
    return loading.current;
  }, []);

  const newChat = useCallback(async () => {
    try {
      const chat = await CreateAgentChat('');
      setChats((list) => [{ ...chat, messages: chat.messages ?? [] }, ...(list ?? [])]);
      setSelectedId(chat.id);
    } catch (error) {
      showError(error, 'Failed to create a chat.');
    }
  }, []);

  const rename = useCallback(
    async (chatId: string, title: string) => {
      try {
        const renamed = await RenameAgentChat(chatId, title);
        changeChat(chatId, (chat) => ({ ...chat, title: renamed.title, customTitle: renamed.customTitle }));
        return true;
      } catch (error) {
        showError(error, 'Failed to rename the chat.');
        return false;
      }
    },
    [changeChat],
  );

  const remove = useCallback(async (chatId: string) => {
    try {
      await DeleteAgentChat(chatId);
    } catch (error) {
      showError(error, 'Failed to delete the chat.');
      return false;
    }
    const left = (latest.current ?? []).filter((chat) => chat.id !== chatId);
    setChats((list) => list?.filter((chat) => chat.id !== chatId) ?? list);
    setSelectedId((current) => (current === chatId ? (left[0]?.id ?? '') : current));
    if (left.length === 0) {
      try {
        const fresh = await CreateAgentChat('');
        setChats([{ ...fresh, messages: fresh.messages ?? [] }]);
        setSelectedId(fresh.id);
      } catch (error) {
        showError(error, 'Failed to create a chat.');
      }
    }
    return true;
  }, []);

  const exportChat = useCallback(
    async (chatId: string) => {
      const chat = chats?.find((item) => item.id === chatId);
      if (!chat) return;
      try {
        if (await exportToFile(chat)) showSuccess('Chat exported.');
      } catch (error) {
        showError(error, 'Failed to export the chat.');
      }
    },
    [chats],
  );

  const addUserMessage = useCallback(
    (chatId: string, entry: ChatEntry) =>
      changeChat(chatId, (chat) => ({
        ...chat,
        title: titleAfterFirstMessage(chat, entry.text),
        messages: [...chat.messages, entry],
      })),
    [changeChat],
  );

  const addMessage = useCallback(
    (chatId: string, entry: ChatEntry) => changeChat(chatId, (chat) => ({ ...chat, messages: [...chat.messages, entry] })),
    [changeChat],
  );

  const removeMessage = useCallback(
    (chatId: string, messageId: string, title: string) =>
      changeChat(chatId, (chat) => ({ ...chat, title, messages: chat.messages.filter((entry) => entry.id !== messageId) })),
    [changeChat],
  );

  const setUsage = useCallback(
    (chatId: string, usage: AgentChatTokenUsage) => changeChat(chatId, (chat) => ({ ...chat, tokenUsage: usage })),
    [changeChat],
  );

  const selected = chats?.find((chat) => chat.id === selectedId) ?? null;
  return {
    chats,
    selected,
    loadFailed,
    select: setSelectedId,
    load,
    newChat,
    rename,
    remove,
    exportChat,
    addUserMessage,
    addMessage,
    removeMessage,
    setUsage,
  };
}
