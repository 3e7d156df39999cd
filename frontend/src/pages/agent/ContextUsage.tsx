import { Group, RingProgress, Text, Tooltip } from '@mantine/core';
import type { AgentChatTokenUsage } from '../../api';
import { usagePercent } from '../../agent/composer';

const count = new Intl.NumberFormat();

/** How much of the model's context window the chat uses, after its last completed response. */
export function ContextUsage({ usage }: { usage: AgentChatTokenUsage }) {
  const percent = usagePercent(usage.percent);
  const color = percent >= 90 ? 'red' : percent >= 70 ? 'yellow' : 'teal';
  const detail = `${count.format(usage.tokensUsed)} of ${count.format(usage.contextWindowTokens)} tokens`;
  return (
    <Tooltip label={`Context used: ${detail}`}>
      <Group gap={6} wrap="nowrap" data-testid="context-usage" aria-label={`Context used: ${percent}%, ${detail}`} role="status">
        <RingProgress size={28} thickness={4} roundCaps sections={[{ value: percent, color }]} />
        <Text size="xs" c="dimmed">
          {percent}% context
        </Text>
      </Group>
    </Tooltip>
  );
}
