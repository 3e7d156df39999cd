import { Button, Checkbox, Group, Modal, Stack, Text } from '@mantine/core';
import { useState } from 'react';
import type { FlashWarning, USBDriveInfo } from '../../api';
import { driveDevice, texts } from './flashLogic';
import { FlashWarnings } from './FlashWarnings';

interface Props {
  /** The drive to wipe; null keeps the question closed. */
  drive: USBDriveInfo | null;
  /** What the service warns about this flash: said once more before the wipe. */
  warnings: readonly FlashWarning[];
  onCancel: () => void;
  onConfirm: (drive: USBDriveInfo) => void;
}

function Detail({ label, mono = false, children }: { label: string; mono?: boolean; children: string }) {
  return (
    <Text size="sm">
      {label}:{' '}
      <Text span fw={600} ff={mono ? 'monospace' : undefined}>
        {children}
      </Text>
    </Text>
  );
}

function Question({ drive, warnings, onCancel, onConfirm }: Props & { drive: USBDriveInfo }) {
  // A fresh question each time: the box starts unticked.
  const [understood, setUnderstood] = useState(false);
  return (
    <Stack gap="md">
      <Text size="sm" fw={600} c="red">
        {texts.wipeWarning}
      </Text>
      <Stack gap={4} data-testid="wipe-drive">
        <Detail label="Drive to wipe">{`${drive.name} (${drive.size})`}</Detail>
        <Detail label="Device" mono>
          {driveDevice(drive)}
        </Detail>
        <Detail label="Serial number" mono>
          {drive.serial || 'none'}
        </Detail>
      </Stack>
      <FlashWarnings warnings={warnings} />
      <Checkbox
        data-autofocus
        label={texts.wipeConsent}
        checked={understood}
        onChange={(event) => setUnderstood(event.currentTarget.checked)}
      />
      <Group justify="flex-end">
        <Button variant="default" onClick={onCancel}>
          Cancel
        </Button>
        <Button color="red" disabled={!understood} onClick={() => onConfirm(drive)}>
          Wipe and Prepare
        </Button>
      </Group>
    </Stack>
  );
}

/** Asks before a drive is wiped; the button stays off until the user ticks that they understand. */
export function WipeConfirmation({ drive, warnings, onCancel, onConfirm }: Props) {
  return (
    <Modal opened={drive !== null} onClose={onCancel} title={texts.wipeTitle} centered>
      {drive && <Question key={drive.id} drive={drive} warnings={warnings} onCancel={onCancel} onConfirm={onConfirm} />}
    </Modal>
  );
}
