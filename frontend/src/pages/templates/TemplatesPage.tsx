import {
  ActionIcon,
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
import { IconDots, IconEdit, IconPlus, IconTemplate, IconTrash } from '@tabler/icons-react';
import { useCallback, useEffect, useState } from 'react';
import { DeleteTemplate, ListTemplates, type TemplateInfo } from '../../api';
import { useFlashInProgress } from '../../flash/flashInProgress';
import { useReconnect } from '../../hooks/useEvent';
import { showError } from '../../notify';
import { useNavigation } from '../../shell/navigation';
import { FlashReadOnlyNote } from '../FlashReadOnlyNote';

export const templatesFlashNote = "USB flash is in progress. Deployment templates can't be edited until it completes.";

function accountCountLabel(count: number): string {
  return `${count} ${count === 1 ? 'account' : 'accounts'}`;
}

function TemplateRow({ info, locked, onChanged }: { info: TemplateInfo; locked: boolean; onChanged: () => void }) {
  const { navigate } = useNavigation();
  const edit = () => navigate('templatecreate', { name: info.Name });
  const remove = () =>
    modals.openConfirmModal({
      title: 'Delete template?',
      children: <Text size="sm">{`The deployment template "${info.Name}" will be deleted.`}</Text>,
      labels: { confirm: 'Delete', cancel: 'Cancel' },
      confirmProps: { color: 'red' },
      onConfirm: () => {
        DeleteTemplate(info.Name)
          .catch((error: unknown) => showError(error, 'Failed to delete the template.'))
          .finally(onChanged);
      },
    });

  return (
    <Card withBorder radius="md" padding="sm" role="listitem" aria-label={info.Name} data-testid="template-row">
      <Group justify="space-between" wrap="nowrap">
        <UnstyledButton
          onClick={edit}
          disabled={locked}
          style={{ flex: 1, minWidth: 0 }}
          aria-label={`Edit ${info.Name}`}
        >
          <Group gap="sm" wrap="nowrap">
            <IconTemplate size={22} stroke={1.5} color="var(--mantine-color-dimmed)" />
            <Stack gap={0} style={{ minWidth: 0 }}>
              <Text fw={600} truncate>
                {info.Name}
              </Text>
              <Text size="xs" c="dimmed">
                {accountCountLabel(info.AccountCount)}
              </Text>
            </Stack>
          </Group>
        </UnstyledButton>
        <Menu position="bottom-end" withinPortal>
          <Menu.Target>
            <ActionIcon variant="subtle" aria-label={`Actions for ${info.Name}`}>
              <IconDots size={18} />
            </ActionIcon>
          </Menu.Target>
          <Menu.Dropdown>
            <Menu.Item leftSection={<IconEdit size={16} />} disabled={locked} onClick={edit}>
              Edit
            </Menu.Item>
            <Menu.Item leftSection={<IconTrash size={16} />} color="red" disabled={locked} onClick={remove}>
              Delete
            </Menu.Item>
          </Menu.Dropdown>
        </Menu>
      </Group>
    </Card>
  );
}

export function TemplatesPage() {
  const { navigate } = useNavigation();
  const locked = useFlashInProgress();
  const [templates, setTemplates] = useState<TemplateInfo[] | null>(null);

  const reload = useCallback(() => {
    ListTemplates()
      .then((list) => setTemplates(list ?? []))
      .catch((error: unknown) => {
        showError(error, 'Failed to load the deployment templates.');
        setTemplates((previous) => previous ?? []);
      });
  }, []);
  useEffect(reload, [reload]);
  useReconnect(reload);

  return (
    <Container size="md" px={0}>
      <Group justify="space-between" mb="lg">
        <Title order={2}>{`Deployment Templates (${templates?.length ?? 0})`}</Title>
        <Button leftSection={<IconPlus size={16} />} onClick={() => navigate('templatecreate')} disabled={locked}>
          Create
        </Button>
      </Group>
      {locked && <FlashReadOnlyNote>{templatesFlashNote}</FlashReadOnlyNote>}
      {templates === null ? (
        <Group justify="center" p="xl">
          <Loader size="sm" />
        </Group>
      ) : templates.length === 0 ? (
        <Card withBorder radius="lg" padding="xl">
          <Text ta="center" fw={600}>
            No templates found
          </Text>
        </Card>
      ) : (
        <Stack gap="xs" role="list" aria-label="Deployment templates">
          {templates.map((info) => (
            <TemplateRow key={info.Name} info={info} locked={locked} onChanged={reload} />
          ))}
        </Stack>
      )}
    </Container>
  );
}
