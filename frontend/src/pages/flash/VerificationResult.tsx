import { Alert, List, Text } from '@mantine/core';
import { IconAlertTriangle, IconCircleCheck } from '@tabler/icons-react';
import { ErrorNote } from '../../components/ErrorNote';
import { formatSize } from '../../files/formatSize';
import type { VerifyMismatch } from '../../api';
import type { Verification } from '../../stores/flashRun';
import { texts } from './flashLogic';

const fileKinds: Readonly<Record<string, string>> = texts.mismatchKinds;

/** "Missing: Logs" for a file or folder; "partition 1: not active" for the partition layout. */
function MismatchLine({ mismatch }: { mismatch: VerifyMismatch }) {
  if (Object.hasOwn(fileKinds, mismatch.kind)) {
    return (
      <>
        {fileKinds[mismatch.kind]}: <code>{mismatch.path}</code>
      </>
    );
  }
  return (
    <>
      <code>{mismatch.path}</code>: {mismatch.kind}
    </>
  );
}

/** How a read-back of the stick ended: clean, with the files and partitions that differ, or why it stopped. */
export function VerificationResult({ verification }: { verification: Verification }) {
  const { result, error } = verification;
  if (result === null) {
    return (
      <ErrorNote title={texts.verifyFailed}>
        <span data-testid="verify-error">{error}</span>
      </ErrorNote>
    );
  }
  const summary = `${result.filesChecked} files and ${formatSize(result.bytesRead)} read back from the USB drive.`;
  if (result.mismatches.length === 0) {
    return (
      <Alert color="teal" variant="light" icon={<IconCircleCheck size={18} />} title={texts.verifyPassed} data-testid="verify-result">
        {summary} Every file matches its source.
      </Alert>
    );
  }
  return (
    <Alert color="orange" variant="light" icon={<IconAlertTriangle size={18} />} title={texts.verifyDiffers} data-testid="verify-result">
      <Text size="sm">{summary}</Text>
      <List size="sm" mt="xs" data-testid="verify-mismatches">
        {result.mismatches.map((mismatch) => (
          <List.Item key={`${mismatch.kind}:${mismatch.path}`}>
            <MismatchLine mismatch={mismatch} />
          </List.Item>
        ))}
      </List>
    </Alert>
  );
}
