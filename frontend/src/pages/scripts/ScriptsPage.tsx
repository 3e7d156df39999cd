import {
  ActionIcon,
  Badge,
  Button,
  Card,
  Container,
  Group,
  Loader,
  Menu,
  Stack,
  Text,
  Title,
  UnstyledButton,
} from '@mantine/core';
import { modals } from '@mantine/modals';
import { IconDots, IconEdit, IconFileCode, IconFolderOpen, IconPlus, IconTrash } from '@tabler/icons-react';
import { useCallback, useEffect, useState } from 'react';
import { DeleteScript, ListScripts, OpenScriptFolder, type Script } from '../../api';
import { useFlashInProgress } from '../../flash/flashInProgress';
import { useEvent, useReconnect } from '../../hooks/useEvent';
import { assetCountLabel } from '../../library/scriptSave';
import { showError } from '../../notify';
import { useNavigation } from '../../shell/navigation';
import { FlashReadOnlyNote } from '../FlashReadOnlyNote';

export const scriptsFlashNote = "USB flash is in progress. Existing scripts can't be edited until it completes.";

function ScriptRow({ script, locked, onChanged }: { script: Script; locked: boolean; onChanged: () => void }) {
  const { navigate } = useNavigation();
  const edit = () => navigate('scriptcreate', { name: script.name });
  const assets = script.assets?.length ?? 0;

  const openFolder = () =>
    OpenScriptFolder(script.name).catch((error: unknown) => showError(error, 'Failed to open the script folder.'));

  const remove = () =>
    modals.openConfirmModal({
      title: 'Delete script?',
      children: <Text size="sm">{`The script "${script.name}" and its asset files will be deleted.`}</Text>,
      labels: { confirm: 'Delete', cancel: 'Cancel' },
      confirmProps: { color: 'red' },
      onConfirm: () => {
        DeleteScript(script.name)
          .catch((error: unknown) => showError(error, 'Failed to delete the script.'))
          .finally(onChanged);
      },
    });

  return (
    <Card withBorder radius="md" padding="sm" data-testid="script-row" aria-label={script.name} role="listitem">
      <Group justify="space-between" wrap="nowrap">
        <UnstyledButton
          onClick={edit}
          disabled={locked}
          style={{ flex: 1, minWidth: 0 }}
          aria-label={`Edit ${script.name}`}
        >
          <Group gap="sm" wrap="nowrap">
            <IconFileCode size={22} stroke={1.5} color="var(--mantine-color-dimmed)" />
            <Stack gap={0} style={{ minWidth: 0 }}>
              <Text fw={600} truncate>
                {script.name}
              </Text>
              <Text size="xs" c="dimmed">
                {assetCountLabel(assets)}
              </Text>
            </Stack>
          </Group>
        </UnstyledButton>
        <Group gap="xs" wrap="nowrap">
          <Badge variant="light" color={script.autoSoftwareInstall ? 'teal' : 'blue'}>
            {script.autoSoftwareInstall ? 'Software' : 'PowerShell Script'}
          </Badge>
          <Menu position="bottom-end" withinPortal>
            <Menu.Target>
              <ActionIcon variant="subtle" aria-label={`Actions for ${script.name}`}>
                <IconDots size={18} />
              </ActionIcon>
            </Menu.Target>
            <Menu.Dropdown>
              <Menu.Item leftSection={<IconEdit size={16} />} disabled={locked} onClick={edit}>
                Edit
              </Menu.Item>
              <Menu.Item leftSection={<IconFolderOpen size={16} />} onClick={openFolder}>
                Open file location
              </Menu.Item>
              <Menu.Item leftSection={<IconTrash size={16} />} color="red" disabled={locked} onClick={remove}>
                Delete
              </Menu.Item>
            </Menu.Dropdown>
          </Menu>
        </Group>
      </Group>
    </Card>
  );
}

export function ScriptsPage() {
  const { navigate } = useNavigation();
  const locked = useFlashInProgress();
  const [scripts, setScripts] = useState<Script[] | null>(null);

  const reload = useCallback(() => {
    ListScripts()
      .then((list) => setScripts(list ?? []))
      .catch((error: unknown) => {
        showError(error, 'Failed to load the scripts.');
        setScripts((previous) => previous ?? []);
      });
  }, []);

  useEffect(reload, [reload]);
  // Scripts saved by the assistant show up without a manual refresh.
  useEvent('scripts:changed', reload);
  useReconnect(reload);

  const create = () => navigate('scriptcreate');

  return (
    <Container size="md" px={0}>
      <Group justify="space-between" mb="lg">
        <Title order={2}>{`Scripts (${scripts?.length ?? 0})`}</Title>
        <Button leftSection={<IconPlus size={16} />} onClick={create}>
          Create
        </Button>
      </Group>
      {locked && <FlashReadOnlyNote>{scriptsFlashNote}</FlashReadOnlyNote>}
      {scripts === null ? (
        <Group justify="center" p="xl">
          <Loader size="sm" />
        </Group>
      ) : scripts.length === 0 ? (
        <Card withBorder radius="lg" padding="xl">
          <Stack align="center" gap="sm">
            <Text fw={600}>No scripts found</Text>
            <Button variant="light" leftSection={<IconPlus size={16} />} onClick={create}>
              Create script
            </Button>
          </Stack>
        </Card>
      ) : (
        <Stack gap="xs" role="list" aria-label="Scripts">
          {scripts.map((script) => (
            <ScriptRow key={script.id || script.name} script={script} locked={locked} onChanged={reload} />
          ))}
        </Stack>
      )}
    </Container>
  );
}
