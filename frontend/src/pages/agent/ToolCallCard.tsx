import { Badge, Button, Code, Group, Paper, Stack, Text } from '@mantine/core';
import { IconCheck, IconTool, IconX } from '@tabler/icons-react';
import type { LivePart } from '../../agent/runView';

const stateLabels: Record<string, { label: string; color: string }> = {
  'input-available': { label: 'Running', color: 'blue' },
  'approval-requested': { label: 'Waiting for approval', color: 'yellow' },
  'output-available': { label: 'Done', color: 'teal' },
  'output-error': { label: 'Failed', color: 'red' },
  'output-denied': { label: 'Denied', color: 'gray' },
};

/** What the tool was asked to do: a command as it is, other arguments as JSON. */
function toolInputText(input: Record<string, unknown> | undefined): string {
  if (!input || Object.keys(input).length === 0) return '';
  const command = input.command;
  if (typeof command === 'string' && command) return command;
  return JSON.stringify(input, null, 2);
}

function Block({ label, text, color }: { label: string; text: string; color?: string }) {
  return (
    <Stack gap={2}>
      <Text size="xs" c="dimmed" fw={600}>
        {label}
      </Text>
      <Code block color={color} style={{ maxHeight: '16rem', overflow: 'auto', whiteSpace: 'pre-wrap', wordBreak: 'break-word' }}>
        {text}
      </Code>
    </Stack>
  );
}

export interface ApprovalHandlers {
  onRespond: (approvalId: string, approved: boolean) => void;
  /** Approval ids whose answer is on its way. */
  answering: ReadonlySet<string>;
}

/** One tool call of an answer: its input, the approval it waits for, and its result. */
export function ToolCallCard({ part, approvals }: { part: LivePart; approvals?: ApprovalHandlers }) {
  const state = stateLabels[part.state ?? ''] ?? { label: 'Tool call', color: 'gray' };
  const input = toolInputText(part.input);
  const name = part.toolName || 'tool';
  const approvalId = part.approvalId;
  const answering = approvalId !== undefined && (approvals?.answering.has(approvalId) ?? false);
  return (
    <Paper withBorder radius="md" p="sm" data-testid="tool-call" aria-label={`Tool call ${name}`} component="section">
      <Stack gap="xs">
        <Group justify="space-between" wrap="nowrap" gap="xs">
          <Group gap={6} wrap="nowrap" style={{ minWidth: 0 }}>
            <IconTool size={16} aria-hidden />
            <Text size="sm" fw={600} truncate>
              {name}
            </Text>
          </Group>
          <Badge variant="light" color={state.color} size="sm">
            {state.label}
          </Badge>
        </Group>
        {input && <Block label="Input" text={input} />}
        {part.output && <Block label="Output" text={part.output} />}
        {part.errorText && <Block label="Error" text={part.errorText} color="red" />}
        {part.state === 'output-denied' && (
          <Text size="sm" c="dimmed">
            {part.approval?.reason ? `Denied: ${part.approval.reason}` : 'Denied'}
          </Text>
        )}
        {part.state === 'approval-requested' && part.approval && (
          <Text size="sm" c="dimmed">
            {part.approval.approved ? 'Approved, waiting for the result…' : 'Denied, waiting for the tool to stop…'}
          </Text>
        )}
        {approvalId && approvals && (
          <Group gap="sm">
            <Text size="sm" style={{ flex: '1 1 12rem' }}>
              Olvi Agent wants to run this tool. Allow it?
            </Text>
            <Button
              size="xs"
              color="teal"
              leftSection={<IconCheck size={14} />}
              disabled={answering}
              onClick={() => approvals.onRespond(approvalId, true)}
            >
              Approve
            </Button>
            <Button
              size="xs"
              variant="default"
              leftSection={<IconX size={14} />}
              disabled={answering}
              onClick={() => approvals.onRespond(approvalId, false)}
            >
              Deny
            </Button>
          </Group>
        )}
      </Stack>
    </Paper>
  );
}
