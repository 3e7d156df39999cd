import { ActionIcon, Alert, Group, Loader, Select, Text, Tooltip } from '@mantine/core';
import { IconAlertTriangle, IconRefresh } from '@tabler/icons-react';
import type { USBDriveInfo } from '../../api';
import { ErrorNote } from '../../components/ErrorNote';
import { StepCard } from '../../components/StepCard';
import { driveOptions, isWeak, texts } from './flashLogic';
import type { UsbDrives } from './useUsbDrives';

interface Props {
  usb: UsbDrives;
  /** The drive being flashed; the choice is locked meanwhile. */
  flashing: USBDriveInfo | null;
}

/** Step 1: the drive to wipe, from a fresh hardware scan. */
export function DriveSection({ usb, flashing }: Props) {
  const { drives, scanning, error, chosen } = usb;
  const shown = flashing ?? chosen;
  const listed = shown && !drives.some((drive) => drive.id === shown.id) ? [shown, ...drives] : drives;
  const locked = flashing !== null;

  return (
    <StepCard step={1} title="Select USB Drive" done={shown !== null}>
      <Group align="flex-end" gap="sm" wrap="nowrap">
        <Select
          label="USB drive"
          placeholder={drives.length > 0 ? 'Choose the drive to wipe' : 'No drive to choose'}
          data={driveOptions(listed)}
          value={shown?.id ?? null}
          onChange={usb.choose}
          disabled={locked || drives.length === 0}
          allowDeselect={false}
          style={{ flex: 1, minWidth: 0 }}
        />
        <Tooltip label="Refresh USB drives">
          <ActionIcon
            variant="default"
            size="input-sm"
            aria-label="Refresh USB drives"
            onClick={usb.refresh}
            disabled={locked}
          >
            <IconRefresh size={18} />
          </ActionIcon>
        </Tooltip>
      </Group>
      {scanning ? (
        <Group gap="sm" role="status">
          <Loader size="xs" />
          <Text size="sm">{texts.scanning}</Text>
        </Group>
      ) : error !== null ? (
        <ErrorNote>{error}</ErrorNote>
      ) : (
        drives.length === 0 && (
          <Text size="sm" c="dimmed" data-testid="no-drives">
            {texts.noDrives}
          </Text>
        )
      )}
      {drives.some(isWeak) && (
        <Alert color="yellow" variant="light" icon={<IconAlertTriangle size={18} />} data-testid="weak-drives">
          {texts.weakWarning}
        </Alert>
      )}
    </StepCard>
  );
}
