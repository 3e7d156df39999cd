import { Group, Progress, Text } from '@mantine/core';
import { useSmoothedProgress } from '../hooks/useSmoothedProgress';

interface Props {
  /** The percent the service last reported. */
  value: number;
  /** True while the operation runs: the bar is smoothed between reports. */
  running: boolean;
  label?: string;
}

/** A progress bar with its percent, smoothed while the operation runs. */
export function ProgressWithPercent({ value, running, label }: Props) {
  const shown = useSmoothedProgress(value, running);
  const text = `${Math.floor(shown)}%`;
  return (
    <div>
      <Group justify="space-between" mb={4} wrap="nowrap">
        <Text size="sm" c="dimmed" truncate>
          {label ?? ''}
        </Text>
        <Text size="sm" fw={600} ff="monospace" aria-hidden>
          {text}
        </Text>
      </Group>
      <Progress
        value={shown}
        size="lg"
        radius="xl"
        animated={running}
        striped={running}
        aria-label={label ?? 'Progress'}
        aria-valuetext={text}
      />
    </div>
  );
}
