import { Alert, Badge, Button, Checkbox, Group, Stack, Text } from '@mantine/core';
import { IconCircleCheck, IconShieldCheck, IconUsb } from '@tabler/icons-react';
import { ErrorNote } from '../../components/ErrorNote';
import { ProgressWithPercent } from '../../components/ProgressWithPercent';
import { StepCard } from '../../components/StepCard';
import { formatRate, formatTimeLeft } from '../../files/transferText';
import type { FlashWarning } from '../../api';
import { flashSucceeded, readBackPending, runFailed, verifiedClean, type FlashRun } from '../../stores/flashRun';
import { texts } from './flashLogic';
import { FlashWarnings } from './FlashWarnings';
import { VerificationResult } from './VerificationResult';

interface Props {
  run: FlashRun;
  /** The readiness line; null while the image summary is read. */
  readiness: string | null;
  /** What the service warns about the next flash. */
  warnings: readonly FlashWarning[];
  /** The ended run was of the drive and templates chosen now, so how it ended is theirs. */
  showOutcome: boolean;
  /** Start may be pressed: ready, and no flash or injection runs. */
  canStart: boolean;
  onStart: () => void;
  /** "Verify after writing": read the stick back as the flash's last stage. */
  verifyAfter: boolean;
  onVerifyAfterChange: (value: boolean) => void;
  /** Verify may be pressed: a drive and templates chosen, and nothing runs. */
  canVerify: boolean;
  onVerify: () => void;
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
      {run.phase === 'running' && run.verifyAfter && (
        <Text size="sm" c="dimmed" data-testid="flash-read-back-follows">
          {texts.readBackFollows}
        </Text>
      )}
    </Stack>
  );
}

/** Why a flash that wrote the stick still failed: its read-back found differences or stopped. */
function unverifiedText({ verification }: FlashRun): string {
  if (verification === null || verifiedClean(verification)) return '';
  return verification.result === null ? texts.notReadBack : texts.notAsWritten;
}

function FinishedFlash({ run }: { run: FlashRun }) {
  const failure = run.flashed ? run.error || unverifiedText(run) : '';
  return (
    <Stack gap="sm">
      {failure !== '' && (
        <ErrorNote title={texts.failed}>
          <span data-testid="flash-error">{failure}</span>
        </ErrorNote>
      )}
      {run.flashed && failure === '' && (
        <Alert color="teal" variant="light" icon={<IconCircleCheck size={18} />} title={texts.complete} data-testid="flash-complete">
          {run.verification ? null : run.message}
        </Alert>
      )}
      {readBackPending(run) && (
        <Text size="sm" c="dimmed" data-testid="flash-read-back-follows">
          {texts.readBackNext}
        </Text>
      )}
      {run.verification && <VerificationResult verification={run.verification} />}
      {run.flashed && failure === '' && !run.verification && (
        <ProgressWithPercent value={100} running={false} label={texts.complete} />
      )}
    </Stack>
  );
}

/** Step 3: the readiness or the running flash, and the button that starts it. */
export function FlashSection({
  run,
  readiness,
  warnings,
  showOutcome,
  canStart,
  onStart,
  verifyAfter,
  onVerifyAfterChange,
  canVerify,
  onVerify,
}: Props) {
  const flashing = run.phase === 'running';
  const verifying = run.phase === 'verifying';
  const running = flashing || verifying;
  const ended = showOutcome && (run.phase === 'complete' || run.phase === 'failed');
  // "Ready" under a failure would read as the stick's state; what still blocks a flash is shown.
  const shownReadiness = running || (readiness === texts.ready && ended && runFailed(run)) ? null : readiness;
  return (
    <StepCard step={3} title="Flash USB Drive" done={ended && flashSucceeded(run)}>
      {running && (
        <Group>
          <Badge variant="light" color="orange" size="lg" leftSection={<IconUsb size={14} />}>
            {verifying ? texts.verifying : texts.running}
          </Badge>
        </Group>
      )}
      {running && <RunningFlash run={run} />}
      {ended && <FinishedFlash run={run} />}
      {!running && <FlashWarnings warnings={warnings} />}
      {shownReadiness !== null && (
        <Text size="sm" c={shownReadiness === texts.ready ? 'teal' : 'dimmed'} fw={500} data-testid="flash-readiness">
          {shownReadiness}
        </Text>
      )}
      <Checkbox
        label={texts.verifyAfter}
        checked={verifyAfter}
        disabled={running}
        onChange={(event) => onVerifyAfterChange(event.currentTarget.checked)}
      />
      <Group>
        <Button onClick={onStart} disabled={!canStart} leftSection={<IconUsb size={16} />}>
          {flashing ? 'Flashing…' : 'Start'}
        </Button>
        <Button variant="default" onClick={onVerify} disabled={!canVerify} leftSection={<IconShieldCheck size={16} />}>
          {verifying ? 'Verifying…' : 'Verify'}
        </Button>
      </Group>
    </StepCard>
  );
}
