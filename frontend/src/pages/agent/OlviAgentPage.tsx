import { Button, Center, Group, Loader, Stack, Text, Title } from '@mantine/core';
import { IconRefresh } from '@tabler/icons-react';
import { useEffect, useRef, useState, type RefObject } from 'react';
import type { AgentChat } from '../../api';
import { refreshApiKeyStatus, useApiKeyStatus } from '../../stores/apiKeyStatus';
import { ErrorNote } from '../../components/ErrorNote';
import { useNavigation } from '../../shell/navigation';
import { DeleteChatDialog, RenameChatDialog } from './ChatDialogs';
import { ChatMessages } from './ChatMessages';
import { ChatSessions } from './ChatSessions';
import { Composer } from './Composer';
import { ContextUsage } from './ContextUsage';
import { EmptyChatHero } from './EmptyChatHero';
import { NoApiKey } from './NoApiKey';
import classes from './OlviAgentPage.module.css';
import { useAgentChats } from './useAgentChats';
import { useAgentRun } from './useAgentRun';

/** Keeps the newest message in view unless the user scrolled up to read. */
function useFollowBottom(ref: RefObject<HTMLDivElement | null>, messageCount: number, live: unknown, chatId: string): () => void {
  const following = useRef(true);
  useEffect(() => {
    following.current = true;
  }, [chatId]);
  useEffect(() => {
    const element = ref.current;
    if (element && following.current) element.scrollTop = element.scrollHeight;
  }, [ref, messageCount, live, chatId]);
  return () => {
    const element = ref.current;
    if (element) following.current = element.scrollHeight - element.scrollTop - element.clientHeight < 80;
  };
}

function AgentChatScreen() {
  const chats = useAgentChats();
  const agent = useAgentRun(chats);
  const [draft, setDraft] = useState('');
  const [renaming, setRenaming] = useState<AgentChat | null>(null);
  const [deleting, setDeleting] = useState<AgentChat | null>(null);
  const { load, selected } = chats;
  const liveRun = agent.run && selected && agent.run.chatId === selected.id ? agent.run : null;
  const messagesRef = useRef<HTMLDivElement>(null);
  const onMessagesScroll = useFollowBottom(messagesRef, selected?.messages.length ?? 0, liveRun, selected?.id ?? '');

  useEffect(() => {
    void load();
  }, [load]);

  if (!chats.chats) {
    return chats.loadFailed ? (
      <Stack gap="sm" align="flex-start">
        <ErrorNote>Failed to load Olvi Agent chats.</ErrorNote>
        <Button variant="default" leftSection={<IconRefresh size={16} />} onClick={() => void load()}>
          Try again
        </Button>
      </Stack>
    ) : (
      <Center h="50vh">
        <Loader size="sm" aria-label="Loading chats" />
      </Center>
    );
  }

  const send = async (text: string) => {
    if (!selected) return;
    setDraft('');
    const started = await agent.send(selected, text);
    if (!started) setDraft((current) => current || text);
  };
  const emptyChat = !selected || (selected.messages.length === 0 && !liveRun);

  return (
    <div className={classes.layout}>
      <ChatSessions
        chats={chats.chats}
        selectedId={selected?.id ?? ''}
        actions={{
          onSelect: chats.select,
          onNew: () => void chats.newChat(),
          onRename: setRenaming,
          onExport: (chat) => void chats.exportChat(chat.id),
          onDelete: setDeleting,
        }}
      />
      <section className={classes.chat} aria-label="Chat">
        <Group justify="space-between" wrap="nowrap" gap="sm" pb="xs">
          <Stack gap={0} style={{ minWidth: 0 }}>
            <Title order={1} size="h3">
              Olvi Agent
            </Title>
            {selected && (
              <Text size="sm" c="dimmed" truncate data-testid="chat-title">
                {selected.title}
              </Text>
            )}
          </Stack>
          {selected?.tokenUsage && selected.tokenUsage.contextWindowTokens > 0 && <ContextUsage usage={selected.tokenUsage} />}
        </Group>
        <div className={classes.messages} ref={messagesRef} onScroll={onMessagesScroll}>
          {emptyChat ? (
            <EmptyChatHero onPick={(prompt) => void send(prompt)} disabled={agent.run !== null || !selected} />
          ) : (
            <ChatMessages
              messages={selected?.messages ?? []}
              run={liveRun}
              approvals={{ onRespond: (id, approved) => void agent.respond(id, approved), answering: agent.answering }}
            />
          )}
        </div>
        <Stack gap={4}>
          <Composer
            value={draft}
            onChange={setDraft}
            onSend={() => void send(draft)}
            onStop={() => void agent.stop()}
            emptyChat={emptyChat}
            responding={agent.run !== null}
            stopPending={agent.stopPending}
          />
          <Text size="xs" c="dimmed" ta="center" visibleFrom="sm">
            Enter sends, Shift+Enter starts a new line.
          </Text>
        </Stack>
      </section>
      <RenameChatDialog
        title={renaming?.title ?? null}
        onRename={(name) => (renaming ? chats.rename(renaming.id, name) : Promise.resolve(false))}
        onClose={() => setRenaming(null)}
      />
      <DeleteChatDialog
        title={deleting?.title ?? null}
        onDelete={() => (deleting ? chats.remove(deleting.id) : Promise.resolve(false))}
        onClose={() => setDeleting(null)}
      />
    </div>
  );
}

/** The assistant screen: the chat once an API key is stored, else the way to Settings. */
export function OlviAgentPage() {
  const status = useApiKeyStatus();
  const { navigate } = useNavigation();
  useEffect(() => {
    void refreshApiKeyStatus();
  }, []);

  if (status === 'saved') return <AgentChatScreen />;
  if (status === 'missing') {
    return (
      <Stack gap="lg" maw="40rem" mx="auto" pt="xl">
        <Title order={1} size="h2">
          Olvi Agent
        </Title>
        <NoApiKey onOpenSettings={() => navigate('settings')} />
      </Stack>
    );
  }
  if (status === 'unreadable') {
    return (
      <Stack gap="sm" maw="40rem" mx="auto" pt="xl">
        <Title order={1} size="h2">
          Olvi Agent
        </Title>
        <ErrorNote>Unable to check Olvi Agent API key status.</ErrorNote>
        <Button variant="default" leftSection={<IconRefresh size={16} />} onClick={() => void refreshApiKeyStatus()} w="fit-content">
          Try again
        </Button>
      </Stack>
    );
  }
  return (
    <Center h="50vh">
      <Loader size="sm" aria-label="Checking the API key" />
    </Center>
  );
}
