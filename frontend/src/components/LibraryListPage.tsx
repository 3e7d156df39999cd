import { ActionIcon, Button, Card, Container, Group, Loader, Menu, Stack, Text, Title, UnstyledButton } from '@mantine/core';
import { IconDots, IconPlus, type Icon } from '@tabler/icons-react';
import type { ReactNode } from 'react';
import { FlashReadOnlyNote } from '../pages/FlashReadOnlyNote';

export interface RowAction {
  label: string;
  icon: Icon;
  onClick: () => void;
  disabled?: boolean;
  danger?: boolean;
}

interface RowProps {
  name: string;
  icon: Icon;
  detail: string;
  badge?: ReactNode;
  /** Opens the item; off while a flash keeps the library read-only. */
  onOpen: () => void;
  locked: boolean;
  actions: RowAction[];
  testId: string;
}

/** One item of a library list: its name opens it, the menu holds the rest. */
export function LibraryRow({ name, icon: ItemIcon, detail, badge, onOpen, locked, actions, testId }: RowProps) {
  return (
    <Card withBorder radius="md" padding="sm" data-testid={testId} aria-label={name} role="listitem">
      <Group justify="space-between" wrap="nowrap">
        <UnstyledButton onClick={onOpen} disabled={locked} style={{ flex: 1, minWidth: 0 }} aria-label={`Edit ${name}`}>
          <Group gap="sm" wrap="nowrap">
            <ItemIcon size={22} stroke={1.5} color="var(--mantine-color-dimmed)" aria-hidden />
            <Stack gap={0} style={{ minWidth: 0 }}>
              <Text fw={600} truncate>
                {name}
              </Text>
              <Text size="xs" c="dimmed">
                {detail}
              </Text>
            </Stack>
          </Group>
        </UnstyledButton>
        <Group gap="xs" wrap="nowrap">
          {badge}
          <Menu position="bottom-end" withinPortal>
            <Menu.Target>
              <ActionIcon variant="subtle" aria-label={`Actions for ${name}`}>
                <IconDots size={18} />
              </ActionIcon>
            </Menu.Target>
            <Menu.Dropdown>
              {actions.map(({ label, icon: ActionIconComponent, onClick, disabled, danger }) => (
                <Menu.Item
                  key={label}
                  leftSection={<ActionIconComponent size={16} />}
                  color={danger ? 'red' : undefined}
                  disabled={disabled}
                  onClick={onClick}
                >
                  {label}
                </Menu.Item>
              ))}
            </Menu.Dropdown>
          </Menu>
        </Group>
      </Group>
    </Card>
  );
}

interface PageProps {
  /** The heading before the count: "Scripts" shows as "Scripts (3)". */
  title: string;
  count: number | null;
  listLabel: string;
  emptyText: string;
  createEmptyLabel: string;
  onCreate: () => void;
  createDisabled?: boolean;
  /** Set while a flash keeps existing items read-only. */
  flashNote: string | null;
  /** The rows, or null while loading. */
  children: ReactNode | null;
}

/** A library screen: heading with the count, Create, the read-only note, and the list or its empty state. */
export function LibraryListPage(props: PageProps) {
  const { title, count, listLabel, emptyText, createEmptyLabel, onCreate, createDisabled = false, flashNote, children } = props;
  return (
    <Container size="md" px={0}>
      <Group justify="space-between" mb="lg">
        <Title order={1} size="h2">{`${title} (${count ?? 0})`}</Title>
        <Button leftSection={<IconPlus size={16} />} onClick={onCreate} disabled={createDisabled}>
          Create
        </Button>
      </Group>
      {flashNote !== null && <FlashReadOnlyNote>{flashNote}</FlashReadOnlyNote>}
      {count === null ? (
        <Group justify="center" p="xl">
          <Loader size="sm" aria-label={`Loading ${listLabel.toLowerCase()}`} />
        </Group>
      ) : count === 0 ? (
        <Card withBorder radius="lg" padding="xl">
          <Stack align="center" gap="sm">
            <Text fw={600}>{emptyText}</Text>
            <Button variant="light" leftSection={<IconPlus size={16} />} onClick={onCreate} disabled={createDisabled}>
              {createEmptyLabel}
            </Button>
          </Stack>
        </Card>
      ) : (
        <Stack gap="xs" role="list" aria-label={listLabel}>
          {children}
        </Stack>
      )}
    </Container>
  );
}
