import { Box, Collapse, Group, Loader, Paper, Stack, Text, UnstyledButton } from '@mantine/core';
import { useDisclosure } from '@mantine/hooks';
import { IconBulb, IconChevronDown, IconChevronRight, IconPlayerStop } from '@tabler/icons-react';
import type { ChatEntry, LivePart, RunView } from '../../agent/runView';
import { ErrorNote } from '../../components/ErrorNote';
import { AnswerMarkdown } from './AnswerMarkdown';
import { ToolCallCard, type ApprovalHandlers } from './ToolCallCard';

function Reasoning({ text, live }: { text: string; live: boolean }) {
  const [opened, { toggle }] = useDisclosure(live);
  const Chevron = opened ? IconChevronDown : IconChevronRight;
  return (
    <Box>
      <UnstyledButton onClick={toggle} aria-expanded={opened}>
        <Group gap={4} c="dimmed">
          <IconBulb size={14} aria-hidden />
          <Text size="xs" fw={600}>
            Reasoning
          </Text>
          <Chevron size={14} aria-hidden />
        </Group>
      </UnstyledButton>
      <Collapse in={opened}>
        <Text size="sm" c="dimmed" fs="italic" pl="md" style={{ whiteSpace: 'pre-wrap', borderLeft: '2px solid var(--mantine-color-default-border)' }}>
          {text}
        </Text>
      </Collapse>
    </Box>
  );
}

function Part({ part, live, approvals }: { part: LivePart; live: boolean; approvals?: ApprovalHandlers }) {
  if (part.type === 'reasoning') return part.text ? <Reasoning text={part.text} live={live} /> : null;
  if (part.type === 'tool') return <ToolCallCard part={part} approvals={approvals} />;
  return part.text ? <AnswerMarkdown text={part.text} /> : null;
}

function AnswerBody({ parts, text, live, approvals }: { parts: LivePart[]; text: string; live: boolean; approvals?: ApprovalHandlers }) {
  if (parts.length === 0) return text ? <AnswerMarkdown text={text} /> : null;
  return (
    <>
      {parts.map((part, index) => (
        <Part key={part.toolCallId ?? `${part.type}-${index}`} part={part} live={live} approvals={approvals} />
      ))}
    </>
  );
}

function UserMessage({ text }: { text: string }) {
  return (
    <Group justify="flex-end">
      <Paper radius="lg" px="md" py="xs" bg="var(--mantine-primary-color-light)" maw="85%" data-testid="user-message">
        <Text size="sm" style={{ whiteSpace: 'pre-wrap', wordBreak: 'break-word' }}>
          {text}
        </Text>
      </Paper>
    </Group>
  );
}

function AssistantMessage({ entry }: { entry: ChatEntry }) {
  return (
    <Stack gap="xs" data-testid="assistant-message">
      <AnswerBody parts={entry.parts ?? []} text={entry.text} live={false} />
      {entry.status === 'cancelled' && (
        <Group gap={4} c="dimmed">
          <IconPlayerStop size={14} aria-hidden />
          <Text size="xs">Response stopped.</Text>
        </Group>
      )}
      {entry.error !== undefined && <ErrorNote>{entry.error}</ErrorNote>}
    </Stack>
  );
}

/** The response being written now. */
function LiveAnswer({ run, approvals }: { run: RunView; approvals: ApprovalHandlers }) {
  return (
    <Stack gap="xs" data-testid="live-answer" aria-live="polite" aria-busy>
      <AnswerBody parts={run.parts} text="" live approvals={approvals} />
      <Group gap="xs" c="dimmed">
        <Loader size="xs" type="dots" />
        <Text size="xs">{run.parts.length === 0 ? 'Olvi is thinking…' : 'Olvi is writing…'}</Text>
      </Group>
    </Stack>
  );
}

export function ChatMessages({ messages, run, approvals }: { messages: ChatEntry[]; run: RunView | null; approvals: ApprovalHandlers }) {
  return (
    <Stack gap="lg">
      {messages.map((entry) =>
        entry.role === 'user' ? <UserMessage key={entry.id} text={entry.text} /> : <AssistantMessage key={entry.id} entry={entry} />,
      )}
      {run && <LiveAnswer run={run} approvals={approvals} />}
    </Stack>
  );
}
