import { Alert, Group, Stack, Text } from '@mantine/core';
import { IconAlertTriangle } from '@tabler/icons-react';
import type { ReactNode } from 'react';
import { CollapsibleLog } from './CollapsibleLog';

interface Props {
  fileName: string;
  /** The service's own message, behind a toggle. */
  serviceText: string;
  onDismiss: () => void;
  /** The ways on: choose another ISO, try again, delete. */
  children: ReactNode;
}

/** An ISO whose preparation stopped: said in plain words, with the later steps kept locked. */
export function FailedPreparation({ fileName, serviceText, onDismiss, children }: Props) {
  return (
    <Stack gap="sm" data-testid="iso-failed">
      <Alert
        color="red"
        variant="light"
        icon={<IconAlertTriangle size={18} />}
        title={`${fileName} could not be prepared`}
        role="alert"
        withCloseButton
        closeButtonLabel="Dismiss"
        onClose={onDismiss}
      >
        <Text size="sm">
          Step 2 of 2, extracting the ISO and preparing its boot image, did not finish. This ISO cannot make a bootable
          USB drive as it is, so the next steps stay locked. Choose another Windows 11 ISO, or try again.
        </Text>
      </Alert>
      {serviceText && (
        <CollapsibleLog
          lines={[serviceText]}
          showLabel="Show the service's message"
          hideLabel="Hide the service's message"
          paneLabel="Service message"
        />
      )}
      <Group>{children}</Group>
    </Stack>
  );
}
