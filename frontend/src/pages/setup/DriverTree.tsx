import { ActionIcon, Box, Group, Text, Tooltip, UnstyledButton } from '@mantine/core';
import { IconChevronDown, IconChevronRight, IconFile, IconFolder, IconX } from '@tabler/icons-react';
import { useState } from 'react';

export interface TreeNode {
  name: string;
  isDirectory: boolean;
  children: TreeNode[];
}

function NodeRow({ node, depth }: { node: TreeNode; depth: number }) {
  const [open, setOpen] = useState(false);
  const children = node.children ?? [];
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
      {node.isDirectory && open && children.length > 0 && (
        <div role="group" style={{ paddingLeft: 18 }}>
          {children.map((child) => (
            <NodeRow key={child.name} node={child} depth={depth + 1} />
          ))}
        </div>
      )}
    </div>
  );
}

interface Props {
  label: string;
  entries: { key: string; node: TreeNode }[];
  onRemove: (key: string) => void;
  disabled: boolean;
}

/** Driver files and folders; folders open on click, top-level entries can be removed. */
export function DriverTree({ label, entries, onRemove, disabled }: Props) {
  return (
    <div role="tree" aria-label={label}>
      {entries.map(({ key, node }) => (
        <Group
          key={key}
          justify="space-between"
          align="flex-start"
          wrap="nowrap"
          py={4}
          px="xs"
          style={{ borderBottom: '1px solid var(--mantine-color-default-border)' }}
        >
          <Box style={{ flex: 1, minWidth: 0 }}>
            <NodeRow node={node} depth={0} />
          </Box>
          <Tooltip label="Remove">
            <ActionIcon
              variant="subtle"
              color="red"
              size="sm"
              aria-label={`Remove ${node.name}`}
              disabled={disabled}
              onClick={() => onRemove(key)}
            >
              <IconX size={14} />
            </ActionIcon>
          </Tooltip>
        </Group>
      ))}
    </div>
  );
}
