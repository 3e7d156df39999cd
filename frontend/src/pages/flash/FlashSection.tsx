import { Alert, Badge, Button, Group, Stack, Text } from '@mantine/core';
import { IconCircleCheck, IconUsb } from '@tabler/icons-react';
import { ErrorNote } from '../../components/ErrorNote';
import { ProgressWithPercent } from '../../components/ProgressWithPercent';
import { StepCard } from '../../components/StepCard';
import { formatRate, formatTimeLeft } from '../../files/transferText';
import type { FlashRun } from '../../flash/flashRun';
import { texts } from './flashLogic';

interface Props {
  run: FlashRun;
  /** The readiness line; null while the image summary is read. */
  readiness: string | null;
  /** Start may be pressed: ready, and no flash or injection runs. */
  canStart: boolean;
  onStart: () => void;
}

/** "38.2 MB/s · about 2 min left" while a copy reports them; "" otherwise. */
export function transferDetails(run: Pick<FlashRun, 'bytesPerSecond' | 'etaSeconds'>): string {
  return [
    run.bytesPerSecond !== null ? formatRate(run.bytesPerSecond) : '',
    run.etaSeconds !== null ? formatTimeLeft(run.etaSeconds) : '',
  ]
    .filter((text) => text !== '')
    .join(' · ');
}

function RunningFlash({ run }: { run: FlashRun }) {
  const stage = run.stage || texts.preparing;
  return (
    <Stack gap={4}>
      <Text size="sm" fw={600} data-testid="flash-stage" aria-live="polite">
        {stage}
      </Text>
      {/* Each stage counts from 0 again: a new bar per stage, so the smoothing starts afresh. */}
      <ProgressWithPercent key={stage} value={run.percent} running label={run.message || stage} />
      <Text size="xs" c="dimmed" mih={18} data-testid="flash-transfer">
        {transferDetails(run)}
      </Text>
    </Stack>
  );
}

function FinishedFlash({ run }: { run: FlashRun }) {
  if (run.phase === 'failed') {
    return (
      <ErrorNote title={texts.failed}>
        <span data-testid="flash-error">{run.error}</span>
      </ErrorNote>
    );
  }
  return (
    <Stack gap="sm">
      <Alert color="teal" variant="light" icon={<IconCircleCheck size={18} />} title={texts.complete} data-testid="flash-complete">
        {run.message}
      </Alert>
      <ProgressWithPercent value={100} running={false} label={texts.complete} />
    </Stack>
  );
}

/** Step 3: the readiness or the running flash, and the button that starts it. */
export function FlashSection({ run, readiness, canStart, onStart }: Props) {
  const running = run.phase === 'running';
  return (
    <StepCard step={3} title="Flash USB Drive" done={run.phase === 'complete'}>
      {running && (
        <Group>
          <Badge variant="light" color="orange" size="lg" leftSection={<IconUsb size={14} />}>
            {texts.running}
          </Badge>
        </Group>
      )}
      {running && <RunningFlash run={run} />}
      {(run.phase === 'complete' || run.phase === 'failed') && <FinishedFlash run={run} />}
      {!running && readiness !== null && (
        <Text size="sm" c={readiness === texts.ready ? 'teal' : 'dimmed'} fw={500} data-testid="flash-readiness">
          {readiness}
        </Text>
      )}
      <Group>
        <Button onClick={onStart} disabled={!canStart} leftSection={<IconUsb size={16} />}>
          {running ? 'Flashing…' : 'Start'}
        </Button>
      </Group>
    </StepCard>
  );
}
