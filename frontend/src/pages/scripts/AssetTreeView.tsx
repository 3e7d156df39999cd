import { ActionIcon, Box, Group, Text, Tooltip, UnstyledButton } from '@mantine/core';
import { IconChevronDown, IconChevronRight, IconFile, IconFolder, IconX } from '@tabler/icons-react';
import { useState } from 'react';
import type { ScriptAssetNode } from '../../api';
import type { AssetEntry } from '../../library/assetTree';

function NodeRow({ node, depth }: { node: ScriptAssetNode; depth: number }) {
  const [open, setOpen] = useState(depth === 0);
  const label = (
    <Group gap={6} wrap="nowrap" style={{ minWidth: 0 }}>
      {node.isDirectory ? open ? <IconChevronDown size={14} /> : <IconChevronRight size={14} /> : <Box w={14} />}
      {node.isDirectory ? (
        <IconFolder size={16} color="var(--mantine-color-yellow-6)" />
      ) : (
        <IconFile size={16} color="var(--mantine-color-dimmed)" />
      )}
      <Text size="sm" truncate>
        {node.name}
      </Text>
    </Group>
  );
  return (
    <div role="treeitem" aria-label={node.name} aria-expanded={node.isDirectory ? open : undefined}>
      {node.isDirectory ? (
        <UnstyledButton onClick={() => setOpen(!open)} style={{ display: 'block', width: '100%' }}>
          {label}
        </UnstyledButton>
      ) : (
        label
      )}
      {node.isDirectory && open && node.children.length > 0 && (
        <div role="group" style={{ paddingLeft: 18 }}>
          {node.children.map((child) => (
            <NodeRow key={child.name} node={child} depth={depth + 1} />
          ))}
        </div>
      )}
    </div>
  );
}

/** The script's assets; each top-level entry can be removed as a whole. */
export function AssetTreeView({
  entries,
  onRemove,
  disabled,
}: {
  entries: AssetEntry[];
  onRemove: (key: string) => void;
  disabled: boolean;
}) {
  return (
    <div role="tree" aria-label="Assets" data-testid="asset-tree">
      {entries.map((entry) => (
        <Group
          key={entry.key}
          justify="space-between"
          align="flex-start"
          wrap="nowrap"
          py={4}
          px="xs"
          style={{ borderBottom: '1px solid var(--mantine-color-default-border)' }}
        >
          <Box style={{ flex: 1, minWidth: 0 }}>
            <NodeRow node={entry.node} depth={0} />
          </Box>
          <Tooltip label="Remove">
            <ActionIcon
              variant="subtle"
              color="red"
              size="sm"
              aria-label={`Remove ${entry.node.name}`}
              disabled={disabled}
              onClick={() => onRemove(entry.key)}
            >
              <IconX size={14} />
            </ActionIcon>
          </Tooltip>
        </Group>
      ))}
    </div>
  );
}
