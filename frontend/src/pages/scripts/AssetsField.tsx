import { Badge, Group, Stack, Text } from '@mantine/core';
import { FileTree } from '../../components/FileTree';
import { PathDropZone } from '../../components/PathDropZone';
import type { AssetEntry } from '../../library/assetTree';

interface Props {
  entries: AssetEntry[];
  disabled: boolean;
  busy: boolean;
  onAddFiles: () => void;
  onAddFolder: () => void;
  onRemove: (key: string) => void;
}

/** The script's asset drop zone and tree; files dropped on it arrive as "script-assets:dropped". */
export function AssetsField({ entries, disabled, busy, onAddFiles, onAddFolder, onRemove }: Props) {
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
      <PathDropZone
        id="script-assets-drop-zone"
        label="Asset drop zone"
        title="Drag and drop files or folders here, or click to select files"
        hint="All file types are supported"
        disabled={disabled}
        busy={busy}
        onAddFiles={onAddFiles}
        onAddFolder={onAddFolder}
      />
      {entries.length > 0 && (
        <FileTree
          label="Assets"
          testId="asset-tree"
          entries={entries}
          onRemove={onRemove}
          disabled={disabled}
          openTopLevel
        />
      )}
    </Stack>
  );
}
