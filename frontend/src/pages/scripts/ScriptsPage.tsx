import { Badge, Text } from '@mantine/core';
import { modals } from '@mantine/modals';
import { IconEdit, IconFileCode, IconFolderOpen, IconTrash } from '@tabler/icons-react';
import { useCallback, useEffect, useState } from 'react';
import { DeleteScript, ListScripts, OpenScriptFolder, errorText, type Script } from '../../api';
import { folderInMessage, showCopyFallback } from '../../components/CopyFallback';
import { LibraryListPage, LibraryRow } from '../../components/LibraryListPage';
import { useFlashInProgress } from '../../stores/flashInProgress';
import { useEvent, useReconnect } from '../../hooks/useEvent';
import { assetCountLabel } from '../../library/scriptSave';
import { showError } from '../../notify';
import { useNavigation } from '../../shell/navigation';

export const scriptsFlashNote = "USB flash is in progress. Existing scripts can't be edited until it completes.";

/** Opens the script's folder; when the desktop cannot, shows the folder to copy. */
function openFolder(name: string) {
  OpenScriptFolder(name).catch((error: unknown) => {
    const text = errorText(error, 'Failed to open the script folder.');
    const folder = folderInMessage(text);
    if (folder) showCopyFallback('Open this folder yourself', text, folder);
    else showError(error, 'Failed to open the script folder.');
  });
}

function ScriptRow({ script, locked, onChanged }: { script: Script; locked: boolean; onChanged: () => void }) {
  const { navigate } = useNavigation();
  const edit = () => navigate('scriptcreate', { name: script.name });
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
    <LibraryRow
      name={script.name}
      icon={IconFileCode}
      detail={assetCountLabel(script.assets?.length ?? 0)}
      badge={
        <Badge variant="light" color={script.autoSoftwareInstall ? 'teal' : 'blue'}>
          {script.autoSoftwareInstall ? 'Software' : 'PowerShell Script'}
        </Badge>
      }
      onOpen={edit}
      locked={locked}
      testId="script-row"
      actions={[
        { label: 'Edit', icon: IconEdit, onClick: edit, disabled: locked },
        { label: 'Open file location', icon: IconFolderOpen, onClick: () => openFolder(script.name) },
        { label: 'Delete', icon: IconTrash, onClick: remove, disabled: locked, danger: true },
      ]}
    />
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

  return (
    <LibraryListPage
      title="Scripts"
      count={scripts?.length ?? null}
      listLabel="Scripts"
      emptyText="No scripts found"
      createEmptyLabel="Create script"
      onCreate={() => navigate('scriptcreate')}
      flashNote={locked ? scriptsFlashNote : null}
    >
      {scripts?.map((script) => (
        <ScriptRow key={script.id || script.name} script={script} locked={locked} onChanged={reload} />
      ))}
    </LibraryListPage>
  );
}
