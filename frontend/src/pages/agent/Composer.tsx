import { ActionIcon, Group, Paper, Textarea, Tooltip } from '@mantine/core';
import { IconPlayerStopFilled, IconSend } from '@tabler/icons-react';
import type { KeyboardEvent } from 'react';
import { canSend, composerPlaceholder } from '../../agent/composer';

export interface ComposerProps {
  value: string;
  onChange: (value: string) => void;
  onSend: () => void;
  onStop: () => void;
  emptyChat: boolean;
  responding: boolean;
  stopPending: boolean;
}

/** The message box: Enter sends, Shift+Enter starts a new line; while a response runs it offers Stop. */
export function Composer({ value, onChange, onSend, onStop, emptyChat, responding, stopPending }: ComposerProps) {
  const sendable = canSend(value, responding);
  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key !== 'Enter' || event.shiftKey || event.nativeEvent.isComposing) return;
    event.preventDefault();
    if (sendable) onSend();
  };
  return (
    <Paper withBorder radius="lg" p="xs">
      <Group gap="xs" align="flex-end" wrap="nowrap">
        <Textarea
          aria-label="Message"
          placeholder={composerPlaceholder({ emptyChat, stopPending })}
          value={value}
          onChange={(event) => onChange(event.currentTarget.value)}
          onKeyDown={onKeyDown}
          autosize
          minRows={1}
          maxRows={8}
          variant="unstyled"
          px="xs"
          style={{ flex: 1 }}
        />
        {responding ? (
          <Tooltip label="Stop response">
            <ActionIcon
              size="lg"
              radius="xl"
              color="red"
              variant="filled"
              aria-label="Stop response"
              onClick={onStop}
              loading={stopPending}
            >
              <IconPlayerStopFilled size={16} />
            </ActionIcon>
          </Tooltip>
        ) : (
          <Tooltip label="Send (Enter)">
            <ActionIcon size="lg" radius="xl" aria-label="Send message" onClick={onSend} disabled={!sendable}>
              <IconSend size={16} />
            </ActionIcon>
          </Tooltip>
        )}
      </Group>
    </Paper>
  );
}
