import { Alert, Anchor, Button, Card, Container, Group, Loader, Stack, Switch, Text } from '@mantine/core';
import { EditorActions } from '../../components/EditorActions';
import { LibraryNameField } from '../../components/LibraryNameField';
import { useFocusInvalid } from '../../hooks/useFocusInvalid';
import { IconAlertTriangle, IconPlus } from '@tabler/icons-react';
import { useEffect, useState } from 'react';
import {
  CreateTemplate,
  GetDownloadedSoftware,
  GetTemplate,
  ListScripts,
  UpdateTemplate,
  type Template,
} from '../../api';
import { useFlashInProgress } from '../../stores/flashInProgress';
import { newAccount } from '../../library/accounts';
import {
  buildTaskItems,
  moveItem,
  scriptItem,
  softwareItem,
  taskSources,
  unusedScripts,
  unusedSoftware,
  type TaskItem,
  type TaskSources,
} from '../../library/taskSequence';
import {
  accountsFieldError,
  isTemplateSaveAllowed,
  templateSaveArguments,
  templateSaveRefusals,
} from '../../library/templateSave';
import { showError, showSuccess } from '../../notify';
import { useLeaveGuard, useNavigation } from '../../shell/navigation';
import { FlashReadOnlyNote } from '../FlashReadOnlyNote';
import { PageHeader } from '../PageHeader';
import { AccountsField, type AccountRow } from './AccountsField';
import { TaskPicker } from './TaskPicker';
import { TaskSequenceList } from './TaskSequenceField';
import { templatesFlashNote } from './TemplatesPage';

const loadFailedText = 'Task sequence data could not be loaded. Refresh the page and try again.';

let nextRowKey = 0;
function accountRow(account = newAccount()): AccountRow {
  nextRowKey += 1;
  return { ...account, key: `account-${nextRowKey}`, touched: false, showPassword: false };
}

interface Loaded {
  template: Template | null;
  sources: TaskSources;
  /** Each failed read with the fallback text for an error without text. */
  failures: { error: unknown; fallback: string }[];
}

const loadFallbacks = [
  'Failed to load the template.',
  'Failed to load the scripts.',
  'Failed to load the downloaded software.',
];

/** Reads the template (when editing), the scripts and the downloads; a failure of any is kept. */
async function loadEditorData(currentName: string | null): Promise<Loaded> {
  const [template, scripts, records] = await Promise.allSettled([
    currentName !== null ? GetTemplate(currentName) : Promise.resolve(null),
    ListScripts(),
    GetDownloadedSoftware(),
  ]);
  const failures = [template, scripts, records].flatMap((result, index) =>
    result.status === 'rejected' ? [{ error: result.reason as unknown, fallback: loadFallbacks[index] }] : [],
  );
  const value = <T,>(result: PromiseSettledResult<T>, empty: T) =>
    result.status === 'fulfilled' ? (result.value ?? empty) : empty;
  return {
    template: value(template, null),
    sources: taskSources(value(scripts, []), value(records, [])),
    failures,
  };
}

type Picker = 'script' | 'software' | null;

/** What Save would store, to tell whether anything changed since the editor opened. */
function draftKey(name: string, rows: AccountRow[] | null, items: TaskItem[], autoDownloadDrivers: boolean): string {
  return JSON.stringify([
    name,
    rows?.map(({ username, password, accountType }) => [username, password, accountType]) ?? null,
    items.map((item) => item.key),
    autoDownloadDrivers,
  ]);
}

/**
 * Creates a template (`currentName` null) or edits the stored one of that name; "" is a stored
 * template too (a file named ".json").
 */
export function TemplateEditorPage({ currentName }: { currentName: string | null }) {
  const { navigate } = useNavigation();
  const flashInProgress = useFlashInProgress();
  const editing = currentName !== null;

  const [loading, setLoading] = useState(true);
  const [loadFailed, setLoadFailed] = useState(false);
  const [sources, setSources] = useState<TaskSources>({ scripts: [], software: [] });
  const [name, setName] = useState('');
  const [rows, setRows] = useState<AccountRow[]>(() => (editing ? [] : [accountRow()]));
  // A stored template without an account list keeps it absent until the user adds an account.
  const [accountsAbsent, setAccountsAbsent] = useState(false);
  const [items, setItems] = useState<TaskItem[]>([]);
  const [autoDownloadDrivers, setAutoDownloadDrivers] = useState(true);
  const [picker, setPicker] = useState<Picker>(null);
  const [saving, setSaving] = useState(false);
  const [savedKey, setSavedKey] = useState<string | null>(null);
  const [nameRefusal, setNameRefusal] = useState<string | null>(null);
  const [accountsTouched, setAccountsTouched] = useState(false);
  const [refusal, setRefusal] = useState<string | null>(null);
  const [form, focusInvalid] = useFocusInvalid<HTMLDivElement>();

  const accounts = accountsAbsent ? null : rows;
  const dirty = savedKey !== null && draftKey(name, accounts, items, autoDownloadDrivers) !== savedKey;
  useLeaveGuard(dirty, 'template');
  const accountsError = accountsTouched || editing ? accountsFieldError(accounts) : null;

  useEffect(() => {
    let live = true;
    void loadEditorData(currentName).then((loaded) => {
      if (!live) return;
      loaded.failures.forEach(({ error, fallback }) => showError(error, fallback));
      setSources(loaded.sources);
      setLoadFailed(loaded.failures.length > 0);
      if (loaded.template) {
        const absent = loaded.template.accounts == null;
        const loadedRows = (loaded.template.accounts ?? []).map((account) => accountRow(account));
        const loadedItems = buildTaskItems(loaded.template.taskSequence, loaded.sources);
        const drivers = loaded.template.autoDownloadDrivers !== false;
        setName(loaded.template.name);
        setRows(loadedRows);
        setAccountsAbsent(absent);
        setItems(loadedItems);
        setAutoDownloadDrivers(drivers);
        setSavedKey(draftKey(loaded.template.name, absent ? null : loadedRows, loadedItems, drivers));
      } else {
        // A new template starts with one empty administrator row; leaving it untouched loses nothing.
        setSavedKey((current) => current ?? draftKey('', [accountRow()], [], true));
      }
      setLoading(false);
    });
    return () => {
      live = false;
    };
  }, [currentName]);

  const disabled = flashInProgress || loading;

  const changeRow = (key: string, change: Partial<AccountRow>) =>
    setRows((current) => current.map((row) => (row.key === key ? { ...row, ...change } : row)));

  const addPicked = (values: string[]) => {
    const added =
      picker === 'script'
        ? sources.scripts
            .filter((script) => values.includes(script.id))
            .map((script) => scriptItem(script, `script:${script.id}`))
        : sources.software
            .filter((record) => values.includes(record.packageId))
            .map((record) => softwareItem(record, `software:${record.packageId}`));
    setItems((current) => [...current, ...added]);
  };

  const save = async () => {
    const draft = { name, accounts, items, loadFailed };
    const refused = templateSaveRefusals(draft, flashInProgress);
    setNameRefusal(refused.name);
    setRefusal(refused.form);
    if (refused.accounts) {
      setRows((current) => current.map((row) => ({ ...row, touched: true })));
      setAccountsTouched(true);
    }
    if (!isTemplateSaveAllowed(refused)) {
      if (refused.name !== null || refused.accounts) focusInvalid();
      return;
    }
    const saved = templateSaveArguments(draft);
    setSaving(true);
    try {
      if (editing) {
        await UpdateTemplate(currentName, saved.name, saved.accounts, saved.taskSequence, autoDownloadDrivers);
      } else {
        await CreateTemplate(saved.name, saved.accounts, saved.taskSequence, autoDownloadDrivers);
      }
      showSuccess(`Template "${saved.name}" saved.`);
      navigate('templates', undefined, { force: true });
    } catch (error) {
      showError(error, 'Failed to save the template.');
    } finally {
      setSaving(false);
    }
  };

  return (
    <Container size="md" px={0}>
      <PageHeader title={editing ? 'Edit template' : 'New template'} />
      {flashInProgress && <FlashReadOnlyNote>{templatesFlashNote}</FlashReadOnlyNote>}
      {loading ? (
        <Group justify="center" p="xl">
          <Loader size="sm" />
        </Group>
      ) : (
        <Stack gap="md" ref={form}>
          <Card withBorder radius="lg" padding="lg">
            <Stack gap="lg">
              <LibraryNameField
                label="Template Name"
                placeholder="Write a name for this deployment template"
                value={name}
                refusal={nameRefusal}
                onChange={setName}
                onEdited={() => setNameRefusal(null)}
                disabled={disabled}
              />
              <AccountsField
                rows={rows}
                disabled={disabled}
                error={accountsError}
                onChange={(key, change) => {
                  changeRow(key, change);
                  if (change.accountType !== undefined) setAccountsTouched(true);
                }}
                onAdd={() => {
                  setRows((current) => [...current, accountRow()]);
                  setAccountsAbsent(false);
                }}
                onRemove={(key) => {
                  setRows((current) => current.filter((row) => row.key !== key));
                  setAccountsTouched(true);
                }}
              />
            </Stack>
          </Card>

          <Card withBorder radius="lg" padding="lg">
            <Stack gap="sm">
              <div>
                <Text fw={600}>Task Sequence</Text>
                <Text size="sm" c="dimmed">
                  Post Deployment task sequence will be applied in order
                </Text>
              </div>
              {loadFailed && (
                <Alert color="red" variant="light" icon={<IconAlertTriangle size={18} />}>
                  {loadFailedText}
                </Alert>
              )}
              <TaskSequenceList
                items={items}
                disabled={disabled}
                onMove={(from, to) => setItems((current) => moveItem(current, from, to))}
                onRemove={(key) => setItems((current) => current.filter((item) => item.key !== key))}
              />
              <Group gap="xs">
                <Button
                  variant="light"
                  size="xs"
                  leftSection={<IconPlus size={16} />}
                  disabled={disabled}
                  onClick={() => setPicker('script')}
                >
                  Add script
                </Button>
                <Button
                  variant="light"
                  size="xs"
                  leftSection={<IconPlus size={16} />}
                  disabled={disabled}
                  onClick={() => setPicker('software')}
                >
                  Add software
                </Button>
              </Group>
            </Stack>
          </Card>

          <Card withBorder radius="lg" padding="lg">
            <Stack gap="sm">
              <Text fw={600}>Drivers</Text>
              <Switch
                label="Automatically download latest drivers"
                description="Download and cache the latest OEM driver pack during deployment when no matching drivers are found locally on the USB. Turn off to not download the drivers automatically."
                checked={autoDownloadDrivers}
                disabled={disabled}
                onChange={(event) => setAutoDownloadDrivers(event.currentTarget.checked)}
              />
            </Stack>
          </Card>

          <EditorActions
            onCancel={() => navigate('templates')}
            onSave={() => void save()}
            saving={saving}
            refusal={refusal}
          />
        </Stack>
      )}
      {picker === 'script' && (
        <TaskPicker
          title="Add Script"
          options={unusedScripts(items, sources).map((script) => ({ value: script.id, label: script.name }))}
          emptyText="No scripts available."
          onAdd={addPicked}
          onClose={() => setPicker(null)}
        />
      )}
      {picker === 'software' && (
        <TaskPicker
          title="Add Software"
          options={unusedSoftware(items, sources).map((record) => ({
            value: record.packageId,
            label: record.version ? `${record.name} ${record.version}` : record.name,
            description: record.packageId,
          }))}
          emptyText="No downloaded software available."
          emptyAction={
            <Anchor
              component="button"
              type="button"
              size="sm"
              onClick={() => {
                setPicker(null);
                navigate('software');
              }}
            >
              Download software on the Software page
            </Anchor>
          }
          onAdd={addPicked}
          onClose={() => setPicker(null)}
        />
      )}
    </Container>
  );
}
