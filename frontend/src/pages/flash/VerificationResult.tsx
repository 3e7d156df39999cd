import { Alert, List, Text } from '@mantine/core';
import { IconAlertTriangle, IconCircleCheck } from '@tabler/icons-react';
import { ErrorNote } from '../../components/ErrorNote';
import { formatSize } from '../../files/formatSize';
import type { Verification } from '../../flash/flashRun';
import { texts } from './flashLogic';

/** How a read-back of the stick ended: clean, with the files that differ, or why it stopped. */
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
            {texts.mismatchKinds[mismatch.kind]}: <code>{mismatch.path}</code>
          </List.Item>
        ))}
      </List>
    </Alert>
  );
}
