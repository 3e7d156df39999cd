import { Alert, Card, Container, Group, Loader, Stack, Switch } from '@mantine/core';
import { IconAlertTriangle, IconInfoCircle } from '@tabler/icons-react';
import { lazy, Suspense, useCallback, useEffect, useState } from 'react';
import { DescribeAssetPaths, GetScript, OpenFolderDialog, OpenMultipleFilesDialog, SaveScript } from '../../api';
import { EditorActions } from '../../components/EditorActions';
import { LibraryNameField } from '../../components/LibraryNameField';
import { useFlashInProgress } from '../../stores/flashInProgress';
import { useEvent } from '../../hooks/useEvent';
import { useFocusInvalid } from '../../hooks/useFocusInvalid';
import {
  describedEntries,
  installerCount,
  mergeEntries,
  pendingAssets,
  storedAssetEntries,
  type AssetEntry,
} from '../../library/assetTree';
import {
  hasMultipleInstallers,
  multipleInstallersText,
  scriptSaveRefusals,
} from '../../library/scriptSave';
import { showError, showSuccess } from '../../notify';
import { useLeaveGuard, useNavigation } from '../../shell/navigation';
import { PageHeader } from '../PageHeader';
import { FlashReadOnlyNote } from '../FlashReadOnlyNote';
import { scriptsFlashNote } from './ScriptsPage';
import { AssetsField } from './AssetsField';

const newScriptDuringFlashNote =
  'This new script will be saved for the next USB after the current flash completes. It will not be included on the current USB.';

type LoadState = 'loading' | 'ready' | 'failed';

// The editor (CodeMirror) is the heaviest part of the front end: it loads with this screen only.
const CodeEditor = lazy(() => import('../../components/CodeEditor').then((m) => ({ default: m.CodeEditor })));

interface Draft {
  name: string;
  autoSoftwareInstall: boolean;
  code: string;
  entries: AssetEntry[];
}

/** What Save would store, to tell whether anything changed since the script was opened. */
function draftKey(draft: Draft): string {
  return JSON.stringify([draft.name, draft.autoSoftwareInstall, draft.code, draft.entries.map((entry) => entry.key)]);
}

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
  const [savedKey, setSavedKey] = useState(() => draftKey({ name: '', autoSoftwareInstall: false, code: '', entries: [] }));
  const [nameRefusal, setNameRefusal] = useState<string | null>(null);
  const [refusal, setRefusal] = useState<string | null>(null);
  const [form, focusInvalid] = useFocusInvalid<HTMLDivElement>();

  const dirty = load === 'ready' && draftKey({ name, autoSoftwareInstall, code, entries }) !== savedKey;
  useLeaveGuard(dirty, 'script');

  useEffect(() => {
    if (!editing) return;
    let live = true;
    GetScript(currentName)
      .then((script) => {
        if (!live) return;
        const stored = {
          name: script.name,
          autoSoftwareInstall: script.autoSoftwareInstall,
          code: script.scriptContent ?? '',
          entries: storedAssetEntries(script),
        };
        setStoredName(script.name);
        setName(stored.name);
        setAutoSoftwareInstall(stored.autoSoftwareInstall);
        setCode(stored.code);
        setEntries(stored.entries);
        setSavedKey(draftKey(stored));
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
    const refused = scriptSaveRefusals(draft, flashInProgress);
    setNameRefusal(refused.name);
    setRefusal(refused.form);
    if (refused.name !== null || refused.form !== null) {
      if (refused.name !== null) focusInvalid();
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
      navigate('scripts', undefined, { force: true });
    } catch (error) {
      showError(error, 'Failed to save the script.');
    } finally {
      setSaving(false);
    }
  };

  const inputsDisabled = readOnly || load !== 'ready';

  return (
    <Container size="md" px={0}>
      <PageHeader title={editing ? 'Edit script' : 'New script'} />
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
        <Stack gap="md" ref={form}>
        <Card withBorder radius="lg" padding="lg">
          <Stack gap="lg">
            {load === 'failed' && (
              <Alert color="red" variant="light" icon={<IconAlertTriangle size={18} />}>
                Failed to load the script.
              </Alert>
            )}
            <LibraryNameField
              label="Script Name"
              placeholder="Write a name for this script"
              value={name}
              refusal={nameRefusal}
              onChange={setName}
              onEdited={() => setNameRefusal(null)}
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
              // The code stays while the switch is on (it is not sent); turning it off brings it back.
              onChange={(event) => setAutoSoftwareInstall(event.currentTarget.checked)}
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
              <Suspense fallback={<Loader size="sm" aria-label="Loading the code editor" />}>
                <CodeEditor
                  label="Script Code"
                  value={code}
                  onChange={setCode}
                  readOnly={inputsDisabled}
                  placeholder="# PowerShell"
                />
              </Suspense>
            )}
          </Stack>
        </Card>
        <EditorActions
          onCancel={() => navigate('scripts')}
          onSave={() => void save()}
          saving={saving}
          saveDisabled={load !== 'ready'}
          refusal={refusal}
        />
        </Stack>
      )}
    </Container>
  );
}
