import { Button, Group, Modal, Stack, Text, TextInput } from '@mantine/core';
import { useState, type FormEvent } from 'react';
import { checkChatName } from '../../agent/chatTitle';

export function RenameChatDialog({
  title,
  onRename,
  onClose,
}: {
  /** The chat's current title; the dialog is open while it is not null. */
  title: string | null;
  /** Resolves true when the service took the new name. */
  onRename: (name: string) => Promise<boolean>;
  onClose: () => void;
}) {
  return (
    <Modal opened={title !== null} onClose={onClose} title="Rename chat" centered>
      {title !== null && <RenameForm initial={title} onRename={onRename} onClose={onClose} />}
    </Modal>
  );
}

function RenameForm({ initial, onRename, onClose }: { initial: string; onRename: (name: string) => Promise<boolean>; onClose: () => void }) {
  const [value, setValue] = useState(initial);
  const [error, setError] = useState('');
  const [saving, setSaving] = useState(false);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    const checked = checkChatName(value);
    if ('error' in checked) {
      setError(checked.error);
      return;
    }
    setSaving(true);
    const renamed = await onRename(checked.name);
    setSaving(false);
    if (renamed) onClose();
  };

  return (
    <form onSubmit={(event) => void submit(event)}>
      <Stack gap="md">
        <TextInput
          label="Chat name"
          value={value}
          onChange={(event) => {
            setValue(event.currentTarget.value);
            setError('');
          }}
          error={error || undefined}
          maxLength={240}
          data-autofocus
        />
        <Group justify="flex-end" gap="sm">
          <Button variant="default" onClick={onClose}>
            Cancel
          </Button>
          <Button type="submit" loading={saving}>
            Save
          </Button>
        </Group>
      </Stack>
    </form>
  );
}

export function DeleteChatDialog({
  title,
  onDelete,
  onClose,
}: {
  title: string | null;
  onDelete: () => Promise<boolean>;
  onClose: () => void;
}) {
  const [deleting, setDeleting] = useState(false);
  const confirm = async () => {
    setDeleting(true);
    const deleted = await onDelete();
    setDeleting(false);
    if (deleted) onClose();
  };
  return (
    <Modal opened={title !== null} onClose={onClose} title="Delete chat?" centered>
      <Stack gap="md">
        <Text size="sm">{`Permanently delete “${title ?? ''}” and its locally saved conversation history? This cannot be undone.`}</Text>
        <Group justify="flex-end" gap="sm">
          <Button variant="default" onClick={onClose} data-autofocus>
            Cancel
          </Button>
          <Button color="red" loading={deleting} onClick={() => void confirm()}>
            Delete
          </Button>
        </Group>
      </Stack>
    </Modal>
  );
}
