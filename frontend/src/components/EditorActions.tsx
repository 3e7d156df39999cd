import { Alert, Button, Group, Paper, Stack } from '@mantine/core';
import { IconAlertTriangle } from '@tabler/icons-react';
import { useSessionEnded } from '../hooks/useSessionEnded';

interface Props {
  onCancel: () => void;
  onSave: () => void;
  saving: boolean;
  saveDisabled?: boolean;
  /** Why the last Save was refused, when no single field can say it. */
  refusal: string | null;
}

/**
 * An editor's Cancel and Save, kept at the bottom of the window while the form scrolls, so they
 * stay within reach on small screens.
 */
export function EditorActions({ onCancel, onSave, saving, saveDisabled = false, refusal }: Props) {
  // The program no longer takes this page's calls: the text stays to be copied, not saved.
  const sessionEnded = useSessionEnded();
  return (
    <Paper
      withBorder
      radius="md"
      p="sm"
      shadow="sm"
      style={{ position: 'sticky', bottom: 'var(--mantine-spacing-sm)', zIndex: 5 }}
    >
      <Stack gap="xs">
        {refusal !== null && (
          <Alert color="orange" variant="light" icon={<IconAlertTriangle size={18} />} role="alert" p="xs">
            {refusal}
          </Alert>
        )}
        <Group justify="flex-end">
          <Button variant="default" onClick={onCancel}>
            Cancel
          </Button>
          <Button onClick={onSave} loading={saving} disabled={saveDisabled || sessionEnded}>
            Save
          </Button>
        </Group>
      </Stack>
    </Paper>
  );
}
