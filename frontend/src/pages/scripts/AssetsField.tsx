import { Badge, Box, Button, Group, Stack, Text } from '@mantine/core';
import { IconFilePlus, IconFolderPlus, IconUpload } from '@tabler/icons-react';
import type { KeyboardEvent } from 'react';
import type { AssetEntry } from '../../library/assetTree';
import { AssetTreeView } from './AssetTreeView';

interface Props {
  entries: AssetEntry[];
  disabled: boolean;
  busy: boolean;
  onAddFiles: () => void;
  onAddFolder: () => void;
  onRemove: (key: string) => void;
}

/**
 * The asset drop zone and tree. The window itself routes files dropped on the element with the
 * id below to the "script-assets:dropped" event; a click chooses files instead.
 */
export function AssetsField({ entries, disabled, busy, onAddFiles, onAddFolder, onRemove }: Props) {
  const onKey = (event: KeyboardEvent) => {
    if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      onAddFiles();
    }
  };
  return (
    <Stack gap="xs">
      <Group gap="xs">
        <Text fw={500} size="sm">
          Assets
        </Text>
        <Badge size="xs" variant="light" color="gray">
          Optional
        </Badge>
      </Group>
      <Box
        id="script-assets-drop-zone"
        role="button"
        tabIndex={disabled ? -1 : 0}
        aria-disabled={disabled}
        aria-label="Asset drop zone"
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
          <IconUpload size={28} stroke={1.5} color="var(--mantine-color-dimmed)" />
          <Text size="sm">Drag and drop files or folders here, or click to select files</Text>
          <Text size="xs" c="dimmed">
            All file types are supported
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
      {entries.length > 0 && <AssetTreeView entries={entries} onRemove={onRemove} disabled={disabled} />}
    </Stack>
  );
}
