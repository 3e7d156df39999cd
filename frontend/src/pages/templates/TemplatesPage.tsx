import { Text } from '@mantine/core';
import { modals } from '@mantine/modals';
import { IconEdit, IconTemplate, IconTrash } from '@tabler/icons-react';
import { useCallback, useEffect, useState } from 'react';
import { DeleteTemplate, ListTemplates, type TemplateInfo } from '../../api';
import { LibraryListPage, LibraryRow } from '../../components/LibraryListPage';
import { useFlashInProgress } from '../../stores/flashInProgress';
import { useReconnect } from '../../hooks/useEvent';
import { showError } from '../../notify';
import { useNavigation } from '../../shell/navigation';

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
    <LibraryRow
      name={info.Name}
      icon={IconTemplate}
      detail={accountCountLabel(info.AccountCount)}
      onOpen={edit}
      locked={locked}
      testId="template-row"
      actions={[
        { label: 'Edit', icon: IconEdit, onClick: edit, disabled: locked },
        { label: 'Delete', icon: IconTrash, onClick: remove, disabled: locked, danger: true },
      ]}
    />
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
    <LibraryListPage
      title="Deployment Templates"
      count={templates?.length ?? null}
      listLabel="Deployment templates"
      emptyText="No templates found"
      createEmptyLabel="Create template"
      onCreate={() => navigate('templatecreate')}
      createDisabled={locked}
      flashNote={locked ? templatesFlashNote : null}
    >
      {templates?.map((info) => (
        <TemplateRow key={info.Name} info={info} locked={locked} onChanged={reload} />
      ))}
    </LibraryListPage>
  );
}
