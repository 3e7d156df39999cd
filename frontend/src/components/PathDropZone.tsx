import { Box, Button, Group, Stack, Text } from '@mantine/core';
import { IconFilePlus, IconFolderPlus, IconUpload } from '@tabler/icons-react';
import type { KeyboardEvent } from 'react';

interface Props {
  /** The element id the window routes file drops by ("script-assets-drop-zone", …). */
  id: string;
  label: string;
  title: string;
  hint: string;
  disabled: boolean;
  busy: boolean;
  onAddFiles: () => void;
  onAddFolder: () => void;
}

/**
 * A drop target for files and folders from the desktop, with "Add files" / "Add folder". The
 * window itself turns a drop on the element with `id` into an event with the paths; a click or
 * Enter chooses files instead.
 */
export function PathDropZone({ id, label, title, hint, disabled, busy, onAddFiles, onAddFolder }: Props) {
  const onKey = (event: KeyboardEvent) => {
    if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      onAddFiles();
    }
  };
  return (
    <Stack gap="xs">
      <Box
        id={id}
        role="button"
        tabIndex={disabled ? -1 : 0}
        aria-disabled={disabled}
        aria-label={label}
        onClick={disabled ? undefined : onAddFiles}
        onKeyDown={disabled ? undefined : onKey}
        // A plain browser would open a file dropped here; only the window can read its path.
        onDragOver={(event) => event.preventDefault()}
        onDrop={(event) => event.preventDefault()}
        style={{
          border: '2px dashed var(--mantine-color-default-border)',
          borderRadius: 'var(--mantine-radius-md)',
          padding: 'var(--mantine-spacing-lg)',
          textAlign: 'center',
          cursor: disabled ? 'not-allowed' : 'pointer',
          opacity: disabled ? 0.6 : 1,
        }}
      >
        <Stack gap={4} align="center">
          <IconUpload size={28} stroke={1.5} color="var(--mantine-color-dimmed)" aria-hidden />
          <Text size="sm">{title}</Text>
          <Text size="xs" c="dimmed">
            {hint}
          </Text>
        </Stack>
      </Box>
      <Group gap="xs">
        <Button
          variant="default"
          size="xs"
          leftSection={<IconFilePlus size={16} />}
          onClick={onAddFiles}
          disabled={disabled}
          loading={busy}
        >
          Add files
        </Button>
        <Button
          variant="default"
          size="xs"
          leftSection={<IconFolderPlus size={16} />}
          onClick={onAddFolder}
          disabled={disabled}
          loading={busy}
        >
          Add folder
        </Button>
      </Group>
    </Stack>
  );
}
