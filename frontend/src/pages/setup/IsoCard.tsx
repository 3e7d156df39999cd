import { Alert, Button, Group, Loader, SimpleGrid, Stack, Text } from '@mantine/core';
import { modals } from '@mantine/modals';
import {
  IconCircleCheck,
  IconFileImport,
  IconFileSearch,
  IconInfoCircle,
  IconPlayerPlay,
  IconTrash,
} from '@tabler/icons-react';
import { OpenFileDialog, type IsoInfo } from '../../api';
import { ExternalLink } from '../../components/ExternalLink';
import { showError } from '../../notify';
import { links } from '../../settings';
import { CollapsibleLog } from './CollapsibleLog';
import { ErrorNote } from '../../components/ErrorNote';
import { FailedPreparation } from './FailedPreparation';
import { IsoJobProgress } from './IsoJobProgress';
import { deletionName, fallbacks, isIsoFileName } from './setupLogic';
import {
  cancelIsoStep,
  deleteWorkspace,
  dismissCancelled,
  dismissDeleted,
  dismissIsoError,
  extractImported,
  importAndExtract,
  replaceAndImport,
  type SetupOperations,
} from '../../stores/setupOperations';
import { StepCard } from '../../components/StepCard';
import type { IsoOperation } from './useSetupWorkspace';

interface Props {
  operations: SetupOperations;
  isoOperation: IsoOperation | null;
  importedIso: string;
  /** The ISO file last imported, "" when the program no longer knows it. */
  lastImportName: string;
  info: IsoInfo;
  prepared: boolean;
  loaded: boolean;
  loadError: string | null;
  /** An update injection runs: the workspace must stay as it is. */
  msuBusy: boolean;
  /** An update was injected into the image (it goes with a deletion too). */
  msuInjected: boolean;
  readOnly: boolean;
}

const isoDialog = {
  title: 'Select Windows 11 ISO',
  filters: [{ displayName: 'ISO Files', pattern: '*.iso' }],
};

/** The chosen ISO's path, "" when the user cancelled or the chooser failed (shown). */
async function chooseIso(): Promise<string> {
  try {
    return await OpenFileDialog(isoDialog);
  } catch (error) {
    showError(error, fallbacks.importIso);
    return '';
  }
}

async function chooseAndImport(): Promise<void> {
  const path = await chooseIso();
  if (path) await importAndExtract(path);
}

async function chooseAnother(leftOverName: string): Promise<void> {
  const path = await chooseIso();
  if (path) await replaceAndImport(leftOverName, path);
}

/** How the prepared image is named to the user: its ISO file, else its OS and version. */
export function imageLabel(lastImportName: string, info: IsoInfo): string {
  return lastImportName || `${info.OS} ${info.Version}`;
}

function confirmDeletion(label: string, fileName: string, msuInjected: boolean) {
  const lost = ['the imported ISO', 'its extracted files', 'the chosen edition'];
  if (msuInjected) lost.push('the injected update');
  modals.openConfirmModal({
    title: 'Delete ISO?',
    children: (
      <Stack gap="xs">
        <Text size="sm">
          This deletes{' '}
          <Text span fw={600}>
            {label}
          </Text>{' '}
          from the workspace: {lost.slice(0, -1).join(', ')} and {lost[lost.length - 1]}.
        </Text>
        <Text size="sm">To make another USB drive you will need to import the ISO again.</Text>
      </Stack>
    ),
    labels: { confirm: 'Delete ISO', cancel: 'Cancel' },
    confirmProps: { color: 'red' },
    onConfirm: () => void deleteWorkspace(fileName, label),
  });
}

function IsoSummary({ info, label }: { info: IsoInfo; label: string }) {
  const rows: [string, string][] = [
    ['OS', info.OS],
    ['Version', info.Version],
    ['Build', info.Build],
    ['Architecture', info.Architecture],
  ];
  return (
    <Stack gap="xs">
      <Text size="sm">
        Loaded ISO:{' '}
        <Text span fw={600} data-testid="loaded-iso">
          {label}
        </Text>
      </Text>
      <Text fw={600}>Selected ISO Information:</Text>
      <SimpleGrid cols={{ base: 2, sm: 4 }} spacing="sm" data-testid="iso-info">
        {rows.map(([rowLabel, value]) => (
          <Stack key={rowLabel} gap={0}>
            <Text size="xs" c="dimmed" tt="uppercase">
              {rowLabel}
            </Text>
            <Text fw={500} aria-label={rowLabel}>
              {value}
            </Text>
          </Stack>
        ))}
      </SimpleGrid>
    </Stack>
  );
}

const stepNames = { import: 'Importing', extract: 'Preparing', delete: 'Deleting' } as const;

/** What a cancelled step left: the workspace as it was before it. */
function cancelledText({ step, fileName }: NonNullable<SetupOperations['cancelled']>): string {
  if (step === 'import') return `Import of ${fileName} cancelled. The workspace is as it was before.`;
  return `Extraction of ${fileName} cancelled. The ISO stays imported and can be extracted later.`;
}

/** Step 1: the ISO is imported, extracted, summarised and deleted here. */
export function IsoCard(props: Props) {
  const { operations, isoOperation, importedIso, lastImportName, info, prepared, loaded, loadError } = props;
  const { msuBusy, msuInjected, readOnly } = props;
  const deleting = operations.stage === 'deleting';
  const busy = operations.stage !== 'idle' || isoOperation !== null;
  const locked = readOnly || msuBusy || busy;
  const leftOverIso = !prepared && isIsoFileName(importedIso);
  const label = imageLabel(lastImportName, info);
  // A failed extraction is shown as the failed state below, not as a loose error.
  const failedPreparation = leftOverIso && operations.isoErrorStep === 'extract';

  const deleteButton = (
    <Button
      color="red"
      variant="light"
      leftSection={<IconTrash size={16} />}
      onClick={() => confirmDeletion(leftOverIso ? importedIso : label, deletionName(importedIso), msuInjected)}
      disabled={locked}
      loading={deleting}
    >
      Delete ISO
    </Button>
  );
  const chooseAnotherButton = (
    <Button
      variant="default"
      leftSection={<IconFileSearch size={16} />}
      onClick={() => void chooseAnother(importedIso)}
      disabled={locked}
    >
      Choose another ISO
    </Button>
  );

  let body;
  if (isoOperation) {
    body = <IsoJobProgress step={isoOperation} onCancel={() => cancelIsoStep(isoOperation.kind)} />;
  } else if (deleting) {
    body = (
      <Group gap="sm">
        <Loader size="sm" />
        <Text>Deleting...</Text>
      </Group>
    );
  } else if (!loaded) {
    body = <Loader size="sm" aria-label="Loading the workspace" />;
  } else if (prepared) {
    body = (
      <Stack gap="md">
        <IsoSummary info={info} label={label} />
        <Group>{deleteButton}</Group>
      </Stack>
    );
  } else if (leftOverIso) {
    const retry = (
      <Button
        leftSection={<IconPlayerPlay size={16} />}
        onClick={() => void extractImported(importedIso)}
        disabled={locked}
      >
        {failedPreparation ? 'Try again' : 'Extract ISO'}
      </Button>
    );
    body = failedPreparation ? (
      <FailedPreparation fileName={importedIso} serviceText={operations.isoError ?? ''} onDismiss={dismissIsoError}>
        {chooseAnotherButton}
        {retry}
        {deleteButton}
      </FailedPreparation>
    ) : (
      // The window that imported this ISO went away (or failed) before it was extracted.
      <Stack gap="sm">
        <Text>
          <Text span fw={600}>
            {importedIso}
          </Text>{' '}
          is imported but not extracted yet. The next steps open once it is.
        </Text>
        <Group>
          {retry}
          {chooseAnotherButton}
          {deleteButton}
        </Group>
      </Stack>
    );
  } else if (importedIso === 'extracted') {
    // Extracted files without a readable install.wim (an edition export or a deletion that did
    // not finish): a new import is refused until the workspace is deleted.
    body = (
      <Stack gap="sm">
        <Text>
          The extracted Windows image is incomplete, for example after an edition selection that failed. Delete it,
          then import the ISO again.
        </Text>
        <Group>{deleteButton}</Group>
      </Stack>
    );
  } else {
    body = (
      <Stack gap="sm">
        <Text c="dimmed" size="sm">
          Download the Windows 11 ISO from{' '}
          <ExternalLink href={links.windows11Download}>Microsoft&apos;s Windows 11 download page</ExternalLink>, then
          import it here.
        </Text>
        <Group>
          <Button leftSection={<IconFileImport size={16} />} onClick={() => void chooseAndImport()} disabled={locked}>
            Import ISO
          </Button>
        </Group>
      </Stack>
    );
  }

  const looseError = operations.isoError !== null && !failedPreparation;
  return (
    <StepCard step={1} title="Windows 11 ISO" done={prepared && !busy}>
      {body}
      {operations.deletedName !== null && !busy && (
        <Alert
          color="teal"
          variant="light"
          icon={<IconCircleCheck size={18} />}
          withCloseButton
          closeButtonLabel="Dismiss"
          onClose={dismissDeleted}
          role="status"
        >
          Deleted {operations.deletedName}. Import an ISO to prepare the next USB drive.
        </Alert>
      )}
      {operations.cancelled !== null && !busy && (
        <Alert
          color="gray"
          variant="light"
          icon={<IconInfoCircle size={18} />}
          withCloseButton
          closeButtonLabel="Dismiss"
          onClose={dismissCancelled}
          role="status"
          data-testid="iso-cancelled"
        >
          {cancelledText(operations.cancelled)}
        </Alert>
      )}
      {(deleting || operations.deleteLog.length > 0) && (
        <CollapsibleLog
          lines={operations.deleteLog}
          showLabel="Show deletion output"
          hideLabel="Hide deletion output"
          paneLabel="Deletion output"
        />
      )}
      {looseError && (
        <ErrorNote
          onClose={dismissIsoError}
          title={operations.isoErrorStep ? `${stepNames[operations.isoErrorStep]} the ISO failed` : undefined}
        >
          {operations.isoError}
        </ErrorNote>
      )}
      {loadError !== null && !busy && <ErrorNote>{loadError}</ErrorNote>}
    </StepCard>
  );
}
