import { Group, Progress, Text } from '@mantine/core';
import { useSmoothedProgress } from '../hooks/useSmoothedProgress';

interface Props {
  /** The percent the service last reported. */
  value: number;
  /** True while the operation runs: the bar is smoothed between reports. */
  running: boolean;
  label?: string;
  /** The bar's name for screen readers when it outlasts the label, e.g. one job over several steps. */
  name?: string;
  /** Lets tests follow the label's text. */
  labelTestId?: string;
}

/** A progress bar with its percent, smoothed while the operation runs. */
export function ProgressWithPercent({ value, running, label, name, labelTestId }: Props) {
  const shown = useSmoothedProgress(value, running);
  const text = `${Math.floor(shown)}%`;
  return (
    <div>
      <Group justify="space-between" mb={4} wrap="nowrap">
        <Text size="sm" c="dimmed" truncate data-testid={labelTestId}>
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
        aria-label={name ?? label ?? 'Progress'}
        aria-valuetext={text}
      />
    </div>
  );
}
