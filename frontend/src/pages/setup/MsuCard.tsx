import { Button, Group, Stack, Text } from '@mantine/core';
import { IconExternalLink, IconFileImport, IconInfoCircle } from '@tabler/icons-react';
import { OpenFileDialog, type IsoInfo, type MsuInjectionStatus } from '../../api';
import { ExternalLink } from '../../components/ExternalLink';
import { ProgressWithPercent } from '../../components/ProgressWithPercent';
import { showError } from '../../notify';
import { CollapsibleLog } from './CollapsibleLog';
import { ErrorNote } from '../../components/ErrorNote';
import { fallbacks, formatInjectedAt, updateCatalogUrl } from './setupLogic';
import { dismissMsuError, injectUpdate, type SetupOperations } from '../../stores/setupOperations';
import { StepCard } from '../../components/StepCard';
import type { MsuOperation } from './useSetupWorkspace';

interface Props {
  prepared: boolean;
  info: IsoInfo;
  msuStatus: MsuInjectionStatus | null;
  msuStatusError: string | null;
  msuOperation: MsuOperation | null;
  msuLog: string[];
  operations: SetupOperations;
  /** The ISO card is importing, extracting or deleting. */
  locked: boolean;
  readOnly: boolean;
}

const msuDialog = {
  title: 'Select Windows 11 Cumulative Update (.msu)',
  filters: [{ displayName: 'MSU Files', pattern: '*.msu' }],
};

async function chooseAndInject(): Promise<void> {
  let path: string;
  try {
    path = await OpenFileDialog(msuDialog);
  } catch (error) {
    showError(error, 'Failed to open the update package.');
    return;
  }
  if (path) await injectUpdate(path);
}

/** Step 3: one cumulative update goes into every image of install.wim. */
export function MsuCard(props: Props) {
  const { prepared, info, msuStatus, msuStatusError, msuOperation, msuLog, operations, locked, readOnly } = props;
  const catalogUrl = prepared ? updateCatalogUrl(info) : null;
  const injected = msuStatus?.injectedFileName ?? '';
  // The service says so when this system cannot inject at all (no DISM).
  const unavailable = msuStatus?.injectionAvailable === false;

  let body;
  if (msuOperation) {
    body = (
      <ProgressWithPercent value={msuOperation.percent} running label={`Injecting ${msuOperation.fileName}...`} />
    );
  } else if (injected !== '') {
    body = (
      <Stack gap={4} data-testid="msu-injected">
        <Text size="sm">
          Injected update:{' '}
          <Text span fw={600}>
            {injected}
          </Text>
        </Text>
        {msuStatus?.injectedAt && (
          <Text size="sm" c="dimmed">
            Injected on {formatInjectedAt(msuStatus.injectedAt)}
          </Text>
        )}
        <Text size="sm">To inject another cumulative update, delete the ISO in Step 1 and import it again.</Text>
      </Stack>
    );
  } else {
    body = (
      <Stack gap="sm">
        {unavailable ? (
          <Group gap={6} wrap="nowrap" align="flex-start" data-testid="msu-unavailable">
            <IconInfoCircle size={18} color="var(--mantine-color-dimmed)" aria-hidden style={{ flexShrink: 0 }} />
            <Text size="sm">{msuStatus?.injectionUnavailableReason}</Text>
          </Group>
        ) : (
          <Text c="dimmed" size="sm">
            {prepared
              ? 'Add the latest cumulative update so that deployed machines start patched.'
              : 'Import and extract a Windows 11 ISO in Step 1 before adding an update.'}
          </Text>
        )}
        <Group>
          <Button
            variant="light"
            leftSection={<IconFileImport size={16} />}
            onClick={() => void chooseAndInject()}
            disabled={
              unavailable || !prepared || locked || readOnly || operations.msuRunning || msuStatusError !== null
            }
          >
            Import .msu
          </Button>
        </Group>
      </Stack>
    );
  }

  return (
    <StepCard step={3} title="Windows 11 Cumulative Updates" optional done={injected !== ''}>
      {msuStatusError !== null && !msuOperation ? (
        <ErrorNote title={fallbacks.msuStatus}>{msuStatusError || undefined}</ErrorNote>
      ) : (
        body
      )}
      {catalogUrl && (
        <ExternalLink size="sm" href={catalogUrl} data-testid="update-catalog-link">
          <Group gap={4} component="span" wrap="nowrap">
            Find updates for {info.OS} build {info.Build} in the Microsoft Update Catalog
            <IconExternalLink size={14} />
          </Group>
        </ExternalLink>
      )}
      {(msuOperation !== null || msuLog.length > 0) && (
        <CollapsibleLog lines={msuLog} showLabel="Show DISM output" hideLabel="Hide DISM output" paneLabel="DISM output" />
      )}
      {operations.msuError !== null && <ErrorNote onClose={dismissMsuError}>{operations.msuError}</ErrorNote>}
    </StepCard>
  );
}
