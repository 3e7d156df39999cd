import { ActionIcon, Button, Group, Menu, NavLink, Stack, Text } from '@mantine/core';
import { IconDots, IconDownload, IconMessage, IconPencil, IconPlus, IconTrash } from '@tabler/icons-react';
import type { AgentChat } from '../../api';
import classes from './OlviAgentPage.module.css';

export interface SessionActions {
  onSelect: (chatId: string) => void;
  onNew: () => void;
  onRename: (chat: AgentChat) => void;
  onExport: (chat: AgentChat) => void;
  onDelete: (chat: AgentChat) => void;
}

function ChatMenu({ chat, actions }: { chat: AgentChat; actions: SessionActions }) {
  return (
    <Menu position="bottom-end" withinPortal>
      <Menu.Target>
        <ActionIcon
          variant="subtle"
          color="gray"
          size="sm"
          aria-label={`Chat actions for ${chat.title}`}
        >
          <IconDots size={16} />
        </ActionIcon>
      </Menu.Target>
      <Menu.Dropdown>
        <Menu.Item leftSection={<IconPencil size={14} />} onClick={() => actions.onRename(chat)}>
          Rename
        </Menu.Item>
        <Menu.Item leftSection={<IconDownload size={14} />} onClick={() => actions.onExport(chat)}>
          Export as Markdown
        </Menu.Item>
        <Menu.Item color="red" leftSection={<IconTrash size={14} />} onClick={() => actions.onDelete(chat)}>
          Delete
        </Menu.Item>
      </Menu.Dropdown>
    </Menu>
  );
}

/** The "Sessions" list: newest first, as the service keeps them. */
export function ChatSessions({ chats, selectedId, actions }: { chats: AgentChat[]; selectedId: string; actions: SessionActions }) {
  return (
    <Stack gap="xs" className={classes.sessions} component="nav" aria-labelledby="olvi-sessions-title">
      <Text size="xs" fw={700} tt="uppercase" c="dimmed" id="olvi-sessions-title">
        Sessions
      </Text>
      <Button variant="light" leftSection={<IconPlus size={16} />} onClick={actions.onNew} fullWidth>
        New chat
      </Button>
      <div className={classes.sessionList} role="list" aria-label="Sessions">
        {chats.map((chat) => (
          <Group key={chat.id} gap={2} wrap="nowrap" role="listitem" aria-label={chat.title}>
            <NavLink
              component="button"
              active={chat.id === selectedId}
              label={chat.title}
              leftSection={<IconMessage size={16} />}
              onClick={() => actions.onSelect(chat.id)}
              aria-current={chat.id === selectedId ? 'true' : undefined}
              className={classes.sessionLink}
            />
            <ChatMenu chat={chat} actions={actions} />
          </Group>
        ))}
      </div>
    </Stack>
  );
}
