import { Alert } from '@mantine/core';
import { IconAlertTriangle } from '@tabler/icons-react';
import type { ReactNode } from 'react';

/** A failure shown inside a card, in the service's words, until the user closes it. */
export function ErrorNote({ children, onClose, title }: { children?: ReactNode; onClose?: () => void; title?: string }) {
  return (
    <Alert
      color="red"
      variant="light"
      icon={<IconAlertTriangle size={18} />}
      title={title}
      withCloseButton={onClose !== undefined}
      closeButtonLabel="Dismiss"
      onClose={onClose}
      role="alert"
      style={{ whiteSpace: 'pre-wrap' }}
    >
      {children}
    </Alert>
  );
}
