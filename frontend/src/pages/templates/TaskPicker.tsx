import { Button, Checkbox, Group, Modal, ScrollArea, Stack, Text } from '@mantine/core';
import { useState, type ReactNode } from 'react';

export interface PickerOption {
  value: string;
  label: string;
  description?: string;
}

interface Props {
  title: string;
  options: PickerOption[];
  emptyText: string;
  /** Where to get entries when there are none (e.g. a way to the Software page). */
  emptyAction?: ReactNode;
  onAdd: (values: string[]) => void;
  onClose: () => void;
}

/** Chooses entries not yet in the task sequence; they are appended in the listed order. */
export function TaskPicker({ title, options, emptyText, emptyAction, onAdd, onClose }: Props) {
  const [chosen, setChosen] = useState<string[]>([]);
  const add = () => {
    onAdd(options.filter((option) => chosen.includes(option.value)).map((option) => option.value));
    onClose();
  };
  return (
    <Modal opened onClose={onClose} title={title} centered>
      <Stack gap="md">
        {options.length === 0 ? (
          <Stack gap="xs" align="flex-start">
            <Text c="dimmed" size="sm">
              {emptyText}
            </Text>
            {emptyAction}
          </Stack>
        ) : (
          <ScrollArea.Autosize mah={360}>
            <Checkbox.Group value={chosen} onChange={setChosen}>
              <Stack gap="xs">
                {options.map((option) => (
                  <Checkbox
                    key={option.value}
                    value={option.value}
                    label={option.label}
                    description={option.description}
                  />
                ))}
              </Stack>
            </Checkbox.Group>
          </ScrollArea.Autosize>
        )}
        <Group justify="flex-end">
          <Button variant="default" onClick={onClose}>
            Cancel
          </Button>
          <Button onClick={add} disabled={chosen.length === 0}>
            Add selected
          </Button>
        </Group>
      </Stack>
    </Modal>
  );
}
