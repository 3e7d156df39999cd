import { Anchor, Button, Group, Loader, SimpleGrid, Stack, Text } from '@mantine/core';
import { IconFileImport, IconPlayerPlay, IconTrash } from '@tabler/icons-react';
import { OpenFileDialog, OpenURL, type IsoInfo } from '../../api';
import { ProgressWithPercent } from '../../components/ProgressWithPercent';
import { showError } from '../../notify';
import { links } from '../../settings';
import { CollapsibleLog } from './CollapsibleLog';
import { ErrorNote } from './ErrorNote';
import { deletionName, fallbacks, isIsoFileName } from './setupLogic';
import {
  deleteWorkspace,
  dismissIsoError,
  extractImported,
  importAndExtract,
  type SetupOperations,
} from './setupOperations';
import { StepCard } from './StepCard';
import type { IsoOperation } from './useSetupWorkspace';

interface Props {
  operations: SetupOperations;
  isoOperation: IsoOperation | null;
  importedIso: string;
  info: IsoInfo;
  prepared: boolean;
  loaded: boolean;
  loadError: string | null;
  /** An update injection runs: the workspace must stay as it is. */
  msuBusy: boolean;
  readOnly: boolean;
}

const isoDialog = {
  title: 'Select Windows 11 ISO',
  filters: [{ displayName: 'ISO Files', pattern: '*.iso' }],
};

async function chooseAndImport(): Promise<void> {
  let path: string;
  try {
    path = await OpenFileDialog(isoDialog);
  } catch (error) {
    showError(error, fallbacks.importIso);
    return;
  }
  if (path) await importAndExtract(path);
}

function openLink(url: string) {
  OpenURL(url).catch((error: unknown) => showError(error, 'Failed to open the link.'));
}

function IsoSummary({ info }: { info: IsoInfo }) {
  const rows: [string, string][] = [
    ['OS', info.OS],
    ['Version', info.Version],
    ['Build', info.Build],
    ['Architecture', info.Architecture],
  ];
  return (
    <Stack gap="xs">
      <Text fw={600}>Selected ISO Infromation :</Text>
      <SimpleGrid cols={{ base: 2, sm: 4 }} spacing="sm" data-testid="iso-info">
        {rows.map(([label, value]) => (
          <Stack key={label} gap={0}>
            <Text size="xs" c="dimmed" tt="uppercase">
              {label}
            </Text>
            <Text fw={500} aria-label={label}>
              {value}
            </Text>
          </Stack>
        ))}
      </SimpleGrid>
    </Stack>
  );
}

/** Step 1: the ISO is imported, extracted, summarised and deleted here. */
export function IsoCard(props: Props) {
  const { operations, isoOperation, importedIso, info, prepared, loaded, loadError, msuBusy, readOnly } = props;
  const deleting = operations.stage === 'deleting';
  const busy = operations.stage !== 'idle' || isoOperation !== null;
  const locked = readOnly || msuBusy || busy;
  const leftOverIso = !prepared && isIsoFileName(importedIso);

  const deleteButton = (
    <Button
      color="red"
      variant="light"
      leftSection={<IconTrash size={16} />}
      onClick={() => void deleteWorkspace(deletionName(importedIso))}
      disabled={locked}
      loading={deleting}
    >
      Delete ISO
    </Button>
  );

  let body;
  if (isoOperation) {
    const caption =
      isoOperation.kind === 'import'
        ? `Importing ${isoOperation.fileName}...`
        : `Extracting ${isoOperation.fileName}...`;
    // A fresh bar per step: the extraction's must not start where the import's ended.
    body = <ProgressWithPercent key={isoOperation.kind} value={isoOperation.percent} running label={caption} />;
  } else if (deleting) {
    body = (
      <Group gap="sm">
        <Loader size="sm" />
        <Text>Deleting...</Text>
      </Group>
    );
  } else if (!loaded) {
    body = <Loader size="sm" />;
  } else if (prepared) {
    body = (
      <Stack gap="md">
        <IsoSummary info={info} />
        <Group>{deleteButton}</Group>
      </Stack>
    );
  } else if (leftOverIso) {
    // The window that imported this ISO went away before it could be extracted.
    body = (
      <Stack gap="sm">
        <Text>
          <Text span fw={600}>
            {importedIso}
          </Text>{' '}
          is imported but not extracted yet.
        </Text>
        <Group>
          <Button
            leftSection={<IconPlayerPlay size={16} />}
            onClick={() => void extractImported(importedIso)}
            disabled={locked}
          >
            Extract ISO
          </Button>
          {deleteButton}
        </Group>
      </Stack>
    );
  } else {
    body = (
      <Stack gap="sm">
        <Text c="dimmed" size="sm">
          Download the Windows 11 ISO from{' '}
          <Anchor
            href={links.windows11Download}
            onClick={(event) => {
              event.preventDefault();
              openLink(links.windows11Download);
            }}
          >
            Microsoft&apos;s Windows 11 download page
          </Anchor>
          , then import it here.
        </Text>
        <Group>
          <Button leftSection={<IconFileImport size={16} />} onClick={() => void chooseAndImport()} disabled={locked}>
            Import ISO
          </Button>
        </Group>
      </Stack>
    );
  }

  return (
    <StepCard step={1} title="Windows 11 ISO">
      {body}
      {(deleting || operations.deleteLog.length > 0) && (
        <CollapsibleLog
          lines={operations.deleteLog}
          showLabel="Show deletion output"
          hideLabel="Hide deletion output"
          paneLabel="Deletion output"
        />
      )}
      {operations.isoError !== null && <ErrorNote onClose={dismissIsoError}>{operations.isoError}</ErrorNote>}
      {loadError !== null && !busy && <ErrorNote>{loadError}</ErrorNote>}
    </StepCard>
  );
}
