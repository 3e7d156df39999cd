import { Alert } from '@mantine/core';
import { IconLock } from '@tabler/icons-react';

/** The note a library screen shows while a USB flash keeps it read-only. */
export function FlashReadOnlyNote({ children }: { children: string }) {
  return (
    <Alert color="yellow" variant="light" icon={<IconLock size={18} />} mb="md" data-testid="flash-note">
      {children}
    </Alert>
  );
}
