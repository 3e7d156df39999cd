import {
  closestCenter,
  DndContext,
  KeyboardSensor,
  PointerSensor,
  useSensor,
  useSensors,
  type Announcements,
  type DragEndEvent,
  type UniqueIdentifier,
} from '@dnd-kit/core';
import {
  SortableContext,
  sortableKeyboardCoordinates,
  useSortable,
  verticalListSortingStrategy,
} from '@dnd-kit/sortable';
import { CSS } from '@dnd-kit/utilities';
import { ActionIcon, Badge, Box, Group, Paper, Stack, Text, Tooltip } from '@mantine/core';
import { IconAlertTriangle, IconGripVertical, IconX } from '@tabler/icons-react';
import type { TaskItem } from '../../library/taskSequence';

interface Props {
  items: TaskItem[];
  disabled: boolean;
  onMove: (from: number, to: number) => void;
  onRemove: (key: string) => void;
}

function itemLabel(item: TaskItem): string {
  return item.version ? `${item.title} ${item.version}` : item.title;
}

function SortableTask({
  item,
  position,
  disabled,
  onRemove,
}: {
  item: TaskItem;
  position: number;
  disabled: boolean;
  onRemove: (key: string) => void;
}) {
  const { attributes, listeners, setNodeRef, setActivatorNodeRef, transform, transition, isDragging } = useSortable({
    id: item.key,
    disabled,
  });
  const label = itemLabel(item);
  return (
    <Paper
      ref={setNodeRef}
      withBorder
      radius="md"
      p="xs"
      role="listitem"
      aria-label={label}
      data-testid="task-item"
      data-unavailable={item.unavailable !== null}
      style={{
        transform: CSS.Transform.toString(transform),
        transition,
        position: 'relative',
        zIndex: isDragging ? 2 : undefined,
        boxShadow: isDragging ? 'var(--mantine-shadow-md)' : undefined,
        borderColor: item.unavailable ? 'var(--mantine-color-red-6)' : undefined,
      }}
    >
      <Group gap="sm" wrap="nowrap">
        <ActionIcon
          ref={setActivatorNodeRef}
          variant="subtle"
          color="gray"
          aria-label={`Reorder ${label}`}
          disabled={disabled}
          style={{ cursor: disabled ? undefined : 'grab', touchAction: 'none' }}
          {...attributes}
          {...listeners}
        >
          <IconGripVertical size={16} />
        </ActionIcon>
        <Text size="sm" c="dimmed" w={22} ta="right">
          {position + 1}.
        </Text>
        <Box style={{ flex: 1, minWidth: 0 }}>
          <Group gap="xs" wrap="nowrap">
            <Text size="sm" fw={500} truncate>
              {item.title}
            </Text>
            {item.version && (
              <Text size="xs" c="dimmed">
                {item.version}
              </Text>
            )}
          </Group>
          {item.unavailable && (
            <Group gap={4} wrap="nowrap">
              <IconAlertTriangle size={14} color="var(--mantine-color-red-6)" />
              <Text size="xs" c="red">
                {item.unavailable}
              </Text>
            </Group>
          )}
        </Box>
        <Badge variant="light" color={item.type === 'software' ? 'teal' : 'blue'}>
          {item.type === 'software' ? 'Software' : 'Script'}
        </Badge>
        <Tooltip label="Remove from the task sequence">
          <ActionIcon
            variant="subtle"
            color="red"
            aria-label={`Remove ${label}`}
            disabled={disabled}
            onClick={() => onRemove(item.key)}
          >
            <IconX size={16} />
          </ActionIcon>
        </Tooltip>
      </Group>
    </Paper>
  );
}

/** What a screen reader hears while a step moves: the steps' names and places, never their keys. */
export function taskAnnouncements(items: TaskItem[]): Announcements {
  const name = (id: UniqueIdentifier | undefined) => {
    const item = items.find((candidate) => candidate.key === id);
    return item ? itemLabel(item) : 'the step';
  };
  const place = (id: UniqueIdentifier | undefined) => items.findIndex((item) => item.key === id) + 1;
  return {
    onDragStart: ({ active }) => `Picked up ${name(active.id)}, step ${place(active.id)} of ${items.length}.`,
    onDragOver: ({ active, over }) =>
      over ? `${name(active.id)} is over step ${place(over.id)}, ${name(over.id)}.` : `${name(active.id)} is not over a step.`,
    onDragEnd: ({ active, over }) =>
      over ? `${name(active.id)} dropped at step ${place(over.id)} of ${items.length}.` : `${name(active.id)} dropped.`,
    onDragCancel: ({ active }) => `Moving ${name(active.id)} was cancelled.`,
  };
}

/** The ordered steps; drag a row's handle, or focus it and use Space and the arrow keys. */
export function TaskSequenceList({ items, disabled, onMove, onRemove }: Props) {
  const sensors = useSensors(
    useSensor(PointerSensor, { activationConstraint: { distance: 4 } }),
    useSensor(KeyboardSensor, { coordinateGetter: sortableKeyboardCoordinates }),
  );
  const onDragEnd = ({ active, over }: DragEndEvent) => {
    if (!over || active.id === over.id) return;
    const from = items.findIndex((item) => item.key === active.id);
    const to = items.findIndex((item) => item.key === over.id);
    if (from >= 0 && to >= 0) onMove(from, to);
  };
  if (items.length === 0) {
    return (
      <Text size="sm" c="dimmed">
        No tasks yet. Add a script or downloaded software.
      </Text>
    );
  }
  return (
    <DndContext
      sensors={sensors}
      collisionDetection={closestCenter}
      onDragEnd={onDragEnd}
      accessibility={{
        announcements: taskAnnouncements(items),
        screenReaderInstructions: {
          draggable: 'To move a step, press Space, then the arrow keys, then Space again to drop it or Escape to cancel.',
        },
      }}
    >
      <SortableContext items={items.map((item) => item.key)} strategy={verticalListSortingStrategy}>
        <Stack gap="xs" role="list" aria-label="Task sequence">
          {items.map((item, index) => (
            <SortableTask key={item.key} item={item} position={index} disabled={disabled} onRemove={onRemove} />
          ))}
        </Stack>
      </SortableContext>
    </DndContext>
  );
}
