import { Group, Progress, Stack, Text } from '@mantine/core';
import { useSmoothedProgress } from '../../hooks/useSmoothedProgress';
import { jobPercent, speedText, stepTitle, timeLeftText, type IsoJobStep } from './isoJob';

/** Import and extraction of one ISO as one job in two named steps. */
export function IsoJobProgress({ step }: { step: IsoJobStep }) {
  const shown = useSmoothedProgress(jobPercent(step), true);
  const { first, latest } = step;
  const target = step.kind === 'import' ? (step.totalBytes ?? 0) : 100;
  const details = [
    step.kind === 'import' ? speedText(first, latest) : '',
    target > 0 ? timeLeftText(first, latest, target) : '',
  ].filter((text) => text !== '');
  const title = stepTitle(step);
  return (
    <Stack gap={4}>
      <Text fw={600} size="sm">
        Preparing {step.fileName}
      </Text>
      <Group justify="space-between" wrap="nowrap" gap="sm">
        <Text size="sm" data-testid="iso-step" truncate>
          {title}
        </Text>
        <Text size="sm" fw={600} ff="monospace" aria-hidden>
          {Math.floor(shown)}%
        </Text>
      </Group>
      <Progress
        value={shown}
        size="lg"
        radius="xl"
        animated
        striped
        aria-label={`Preparing ${step.fileName}`}
        aria-valuetext={`${title}, ${Math.floor(shown)}%`}
      />
      <Text size="xs" c="dimmed" mih={18} aria-live="polite">
        {details.join(' · ')}
      </Text>
    </Stack>
  );
}
