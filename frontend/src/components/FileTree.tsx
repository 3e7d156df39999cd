import { ActionIcon, Badge, Box, Group, Text, Tooltip, UnstyledButton } from '@mantine/core';
import { IconChevronDown, IconChevronRight, IconFile, IconFolder, IconX } from '@tabler/icons-react';
import { useState } from 'react';

export interface FileTreeNode {
  name: string;
  isDirectory: boolean;
  children: FileTreeNode[] | null;
}

export interface FileTreeEntry {
  key: string;
  node: FileTreeNode;
  /** A problem with this entry, shown beside it (e.g. a driver folder without an .inf file). */
  warning?: string;
}

function NodeRow({ node, depth, openTopLevel }: { node: FileTreeNode; depth: number; openTopLevel: boolean }) {
  const [open, setOpen] = useState(openTopLevel && depth === 0);
  const children = node.children ?? [];
  const label = (
    <Group gap={6} wrap="nowrap" style={{ minWidth: 0 }}>
      {node.isDirectory ? (
        open ? (
          <IconChevronDown size={14} aria-hidden />
        ) : (
          <IconChevronRight size={14} aria-hidden />
        )
      ) : (
        <Box w={14} />
      )}
      {node.isDirectory ? (
        <IconFolder size={16} color="var(--mantine-color-yellow-6)" aria-hidden />
      ) : (
        <IconFile size={16} color="var(--mantine-color-dimmed)" aria-hidden />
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
            <NodeRow key={child.name} node={child} depth={depth + 1} openTopLevel={openTopLevel} />
          ))}
        </div>
      )}
    </div>
  );
}

interface Props {
  label: string;
  entries: FileTreeEntry[];
  onRemove: (key: string) => void;
  disabled: boolean;
  /** Top-level folders start open. */
  openTopLevel?: boolean;
  testId?: string;
}

/** Files and folders; folders open on click, top-level entries can be removed as a whole. */
export function FileTree({ label, entries, onRemove, disabled, openTopLevel = false, testId }: Props) {
  return (
    <div role="tree" aria-label={label} data-testid={testId}>
      {entries.map(({ key, node, warning }) => (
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
            <NodeRow node={node} depth={0} openTopLevel={openTopLevel} />
          </Box>
          {warning && (
            <Badge color="orange" variant="light" size="sm" style={{ flexShrink: 0 }} data-testid="entry-warning">
              {warning}
            </Badge>
          )}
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
