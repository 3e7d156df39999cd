import { Alert, Button, Card, Container, Group, Loader, Stack, Switch, TextInput } from '@mantine/core';
import { IconAlertTriangle, IconInfoCircle } from '@tabler/icons-react';
import { useCallback, useEffect, useState } from 'react';
import { DescribeAssetPaths, GetScript, OpenFolderDialog, OpenMultipleFilesDialog, SaveScript } from '../../api';
import { CodeEditor } from '../../components/CodeEditor';
import { useFlashInProgress } from '../../flash/flashInProgress';
import { useEvent } from '../../hooks/useEvent';
import {
  describedEntries,
  installerCount,
  mergeEntries,
  pendingAssets,
  storedAssetEntries,
  type AssetEntry,
} from '../../library/assetTree';
import { maxNameLength, nameFieldError } from '../../library/names';
import { hasMultipleInstallers, multipleInstallersText, scriptSaveRefusal } from '../../library/scriptSave';
import { showError, showSuccess } from '../../notify';
import { useNavigation } from '../../shell/navigation';
import { PageHeader } from '../PageHeader';
import { FlashReadOnlyNote } from '../FlashReadOnlyNote';
import { scriptsFlashNote } from './ScriptsPage';
import { AssetsField } from './AssetsField';

const newScriptDuringFlashNote =
  'This new script will be saved for the next USB after the current flash completes. It will not be included on the current USB.';

type LoadState = 'loading' | 'ready' | 'failed';

/** Creates a script (`currentName` "") or edits the stored script of that name. */
export function ScriptEditorPage({ currentName }: { currentName: string }) {
  const { navigate } = useNavigation();
  const flashInProgress = useFlashInProgress();
  const editing = currentName !== '';
  const readOnly = editing && flashInProgress;

  const [load, setLoad] = useState<LoadState>(editing ? 'loading' : 'ready');
  const [storedName, setStoredName] = useState(currentName);
  const [name, setName] = useState('');
  const [autoSoftwareInstall, setAutoSoftwareInstall] = useState(false);
  const [code, setCode] = useState('');
  const [entries, setEntries] = useState<AssetEntry[]>([]);
  const [describing, setDescribing] = useState(false);
  const [saving, setSaving] = useState(false);

  useEffect(() => {
    if (!editing) return;
    let live = true;
    GetScript(currentName)
      .then((script) => {
        if (!live) return;
        setStoredName(script.name);
        setName(script.name);
        setAutoSoftwareInstall(script.autoSoftwareInstall);
        setCode(script.scriptContent ?? '');
        setEntries(storedAssetEntries(script));
        setLoad('ready');
      })
      .catch((error: unknown) => {
        if (!live) return;
        showError(error, 'Failed to load the script.');
        setLoad('failed');
      });
    return () => {
      live = false;
    };
  }, [editing, currentName]);

  const addPaths = useCallback(async (paths: string[], fallback: string) => {
    if (paths.every((path) => path.trim() === '')) return;
    setDescribing(true);
    try {
      const nodes = await DescribeAssetPaths(paths);
      setEntries((current) => mergeEntries(current, describedEntries(paths, nodes ?? [])));
    } catch (error) {
      showError(error, fallback);
    } finally {
      setDescribing(false);
    }
  }, []);

  useEvent('script-assets:dropped', (payload) => {
    if (readOnly || load !== 'ready') return;
    void addPaths(payload.files ?? [], 'Failed to read the dropped assets.');
  });

  const chooseFiles = async () => {
    try {
      const paths = await OpenMultipleFilesDialog({ title: 'Select asset files' });
      await addPaths(paths, 'Failed to read the selected assets.');
    } catch (error) {
      showError(error, 'Failed to read the selected assets.');
    }
  };

  const chooseFolder = async () => {
    try {
      const path = await OpenFolderDialog({ title: 'Select asset folder' });
      if (path) await addPaths([path], 'Failed to read the selected assets.');
    } catch (error) {
      showError(error, 'Failed to read the selected assets.');
    }
  };

  const installers = installerCount(entries);
  const tooManyInstallers = hasMultipleInstallers({ autoSoftwareInstall, installerCount: installers });

  const save = async () => {
    const draft = { currentName: editing ? storedName : '', name, autoSoftwareInstall, installerCount: installers };
    const refusal = scriptSaveRefusal(draft, flashInProgress);
    if (refusal) {
      showError(refusal, refusal);
      return;
    }
    const trimmed = name.trim();
    setSaving(true);
    try {
      await SaveScript(
        draft.currentName,
        trimmed,
        autoSoftwareInstall,
        autoSoftwareInstall ? '' : code,
        pendingAssets(entries, trimmed),
      );
      showSuccess(`Script "${trimmed}" saved.`);
      navigate('scripts');
    } catch (error) {
      showError(error, 'Failed to save the script.');
    } finally {
      setSaving(false);
    }
  };

  const inputsDisabled = readOnly || load !== 'ready';

  return (
    <Container size="md" px={0}>
      <PageHeader title="Script" />
      {readOnly && <FlashReadOnlyNote>{scriptsFlashNote}</FlashReadOnlyNote>}
      {!editing && flashInProgress && (
        <Alert color="blue" variant="light" icon={<IconInfoCircle size={18} />} mb="md" data-testid="flash-note">
          {newScriptDuringFlashNote}
        </Alert>
      )}
      {load === 'loading' ? (
        <Group justify="center" p="xl">
          <Loader size="sm" />
        </Group>
      ) : (
        <Card withBorder radius="lg" padding="lg">
          <Stack gap="lg">
            {load === 'failed' && (
              <Alert color="red" variant="light" icon={<IconAlertTriangle size={18} />}>
                Failed to load the script.
              </Alert>
            )}
            <TextInput
              label="Script Name"
              placeholder="Write a name for this script"
              value={name}
              maxLength={maxNameLength}
              onChange={(event) => setName(event.currentTarget.value)}
              error={nameFieldError(name)}
              disabled={inputsDisabled}
            />
            <AssetsField
              entries={entries}
              disabled={inputsDisabled}
              busy={describing}
              onAddFiles={() => void chooseFiles()}
              onAddFolder={() => void chooseFolder()}
              onRemove={(key) => setEntries((current) => current.filter((entry) => entry.key !== key))}
            />
            <Switch
              label="Brevault Automatic Software Install Agent"
              description="Turning this on clears any script code you have entered."
              checked={autoSoftwareInstall}
              disabled={inputsDisabled}
              onChange={(event) => {
                const on = event.currentTarget.checked;
                setAutoSoftwareInstall(on);
                if (on) setCode('');
              }}
            />
            {tooManyInstallers && (
              <Alert
                color="orange"
                variant="light"
                icon={<IconAlertTriangle size={18} />}
                data-testid="installer-warning"
              >
                {multipleInstallersText(installers)}
              </Alert>
            )}
            {!autoSoftwareInstall && (
              <CodeEditor
                label="Script Code"
                value={code}
                onChange={setCode}
                readOnly={inputsDisabled}
                placeholder="# PowerShell"
              />
            )}
            <Group justify="flex-end">
              <Button variant="default" onClick={() => navigate('scripts')}>
                Cancel
              </Button>
              <Button onClick={() => void save()} loading={saving} disabled={load !== 'ready'}>
                Save
              </Button>
            </Group>
          </Stack>
        </Card>
      )}
    </Container>
  );
}
