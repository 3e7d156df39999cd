import { Button, Group, Stack, Text } from '@mantine/core';
import { IconX } from '@tabler/icons-react';
import { useState } from 'react';
import { ProgressWithPercent } from '../../components/ProgressWithPercent';
import { showError } from '../../notify';
import { jobPercent, speedText, stepTitle, timeLeftText, type IsoJobStep } from './isoJob';

interface Props {
  step: IsoJobStep;
  /** Stops the running step; absent where it cannot be stopped. */
  onCancel?: () => Promise<unknown>;
}

/** Import and extraction of one ISO as one job in two named steps. */
export function IsoJobProgress({ step, onCancel }: Props) {
  // The step whose cancel was sent: the extraction that follows a copy starts uncancelled.
  const [cancelledKind, setCancelledKind] = useState<IsoJobStep['kind'] | null>(null);
  const cancelling = cancelledKind === step.kind;
  const { first, latest } = step;
  const target = step.kind === 'import' ? (step.totalBytes ?? 0) : 100;
  const details = [
    step.kind === 'import' ? speedText(first, latest) : '',
    target > 0 ? timeLeftText(first, latest, target) : '',
  ].filter((text) => text !== '');
  const title = stepTitle(step);

  const cancel = async () => {
    if (!onCancel) return;
    setCancelledKind(step.kind);
    try {
      await onCancel();
    } catch (error) {
      setCancelledKind(null);
      showError(error, 'Failed to cancel. Please try again.');
    }
  };

  return (
    <Stack gap={4}>
      <Group justify="space-between" wrap="nowrap" gap="sm">
        <Text fw={600} size="sm">
          Preparing {step.fileName}
        </Text>
        {onCancel && (
          <Button
            size="compact-sm"
            variant="default"
            leftSection={<IconX size={14} />}
            onClick={() => void cancel()}
            // Only once the service reported the step: a cancel sent before it runs stops nothing.
            disabled={cancelling || latest === undefined}
          >
            {cancelling ? 'Cancelling…' : 'Cancel'}
          </Button>
        )}
      </Group>
      <ProgressWithPercent
        value={jobPercent(step)}
        running
        label={title}
        name={`Preparing ${step.fileName}`}
        labelTestId="iso-step"
      />
      <Text size="xs" c="dimmed" mih={18} aria-live="polite">
        {cancelling ? 'Stopping and putting the workspace back as it was…' : details.join(' · ')}
      </Text>
    </Stack>
  );
}
