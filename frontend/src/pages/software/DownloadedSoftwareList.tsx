import { Badge, Button, Card, Group, Loader, Stack, Text, Title } from '@mantine/core';
import { modals } from '@mantine/modals';
import { IconFolderOpen, IconTrash, IconX } from '@tabler/icons-react';
import {
  DeleteDownloadedSoftware,
  OpenDownloadedSoftwareLocation,
  errorText,
  type DownloadedSoftwareRecord,
} from '../../api';
import { showCopyFallback } from '../../components/CopyFallback';
import { ErrorNote } from '../../components/ErrorNote';
import { ProgressWithPercent } from '../../components/ProgressWithPercent';
import { showError } from '../../notify';
import { AppIcon } from './AppIcon';
import { dependencyPackages, type DownloadRow } from './downloadRows';
import {
  dependenciesText,
  failedFallback,
  installerFileName,
  locationToCopy,
  progressLabel,
  statusText,
} from './softwareText';

const openFallback = 'Failed to open the download location.';
const deleteFallback = 'Failed to delete the downloaded software.';

/** Opens the installer's folder; when the desktop cannot, shows the folder to copy. */
function openLocation(packageId: string) {
  OpenDownloadedSoftwareLocation(packageId).catch((error: unknown) => {
    const text = errorText(error, openFallback);
    const folder = locationToCopy(text);
    if (folder) showCopyFallback('Open this folder yourself', text, folder);
    else showError(error, openFallback);
  });
}

interface RowEvents {
  /** The package's record and files are gone. */
  onDeleted: (packageId: string) => void;
  /** A delete was tried: read the records again. */
  onChanged: () => void;
  onDismiss: (packageId: string) => void;
}

function confirmDelete(row: DownloadRow, { onDeleted, onChanged }: RowEvents) {
  modals.openConfirmModal({
    title: 'Delete downloaded software?',
    children: (
      <Text size="sm">{`${row.name} ${row.version} and its installer files will be deleted. Installers of its dependencies stay.`}</Text>
    ),
    labels: { confirm: 'Delete', cancel: 'Cancel' },
    confirmProps: { color: 'red' },
    onConfirm: () => {
      DeleteDownloadedSoftware(row.packageId)
        .then(() => onDeleted(row.packageId))
        .catch((error: unknown) => showError(error, deleteFallback))
        .finally(onChanged);
    },
  });
}

function RecordDetail({ record }: { record: DownloadedSoftwareRecord }) {
  const installer = installerFileName(record.installerPath);
  const dependencies = dependenciesText(dependencyPackages(record));
  return (
    <>
      {(record.publisher || installer) && (
        <Text size="xs" c="dimmed" truncate>
          {[record.publisher, installer].filter(Boolean).join(' · ')}
        </Text>
      )}
      {dependencies && (
        <Text size="xs" c="dimmed">
          {dependencies}
        </Text>
      )}
    </>
  );
}

function StatusBadge({ row }: { row: DownloadRow }) {
  const { state } = row;
  if (state.kind === 'running') return <Badge variant="light">{statusText(state.status)}</Badge>;
  if (state.kind === 'completed') {
    return (
      <Badge variant="light" color="teal">
        Completed
      </Badge>
    );
  }
  return (
    <Badge variant="light" color="red">
      Failed
    </Badge>
  );
}

function Row({ row, events }: { row: DownloadRow; events: RowEvents }) {
  const running = row.state.kind === 'running';
  return (
    <Card withBorder radius="md" padding="sm" role="listitem" aria-label={row.name} data-testid="download-row">
      <Stack gap="xs">
        <Group justify="space-between" wrap="nowrap" align="flex-start">
          <Group gap="sm" wrap="nowrap" style={{ minWidth: 0 }}>
            <AppIcon packageId={row.packageId} siteUrl={row.siteUrl} size={36} />
            <Stack gap={0} style={{ minWidth: 0 }}>
              <Group gap="xs" wrap="nowrap">
                <Text fw={600} truncate>
                  {row.name}
                </Text>
                {row.version && (
                  <Text size="sm" c="dimmed" style={{ flexShrink: 0 }}>
                    {row.version}
                  </Text>
                )}
              </Group>
              <Text size="xs" c="dimmed" ff="monospace" truncate>
                {row.packageId}
              </Text>
              {row.record && !running && <RecordDetail record={row.record} />}
            </Stack>
          </Group>
          <Group gap="xs" wrap="nowrap" style={{ flexShrink: 0 }}>
            <StatusBadge row={row} />
            <Button
              size="xs"
              variant="default"
              leftSection={<IconFolderOpen size={14} />}
              disabled={row.state.kind !== 'completed' || !row.record}
              onClick={() => openLocation(row.packageId)}
              aria-label={`Open location of ${row.name}`}
            >
              Open location
            </Button>
            {row.record ? (
              <Button
                size="xs"
                variant="light"
                color="red"
                leftSection={<IconTrash size={14} />}
                disabled={running}
                onClick={() => confirmDelete(row, events)}
                aria-label={`Delete ${row.name}`}
              >
                Delete
              </Button>
            ) : (
              // A failure the service could not record: nothing to delete, only to dismiss.
              !running && (
                <Button
                  size="xs"
                  variant="default"
                  leftSection={<IconX size={14} />}
                  onClick={() => events.onDismiss(row.packageId)}
                  aria-label={`Dismiss ${row.name}`}
                >
                  Dismiss
                </Button>
              )
            )}
          </Group>
        </Group>
        {row.state.kind === 'running' && row.live && (
          <ProgressWithPercent value={row.live.progress} running label={progressLabel(row.live)} />
        )}
        {row.state.kind === 'failed' && <ErrorNote>{row.state.error || failedFallback}</ErrorNote>}
      </Stack>
    </Card>
  );
}

interface Props extends RowEvents {
  /** The rows, or null until the records were read. */
  rows: DownloadRow[] | null;
}

/** Every download with its status, error, location and deletion. */
export function DownloadedSoftwareList({ rows, ...events }: Props) {
  return (
    <Card withBorder radius="lg" padding="lg" component="section" aria-label="Downloaded software">
      <Stack gap="md">
        <Title order={2} size="h4">{`Downloaded software (${rows?.length ?? 0})`}</Title>
        {rows === null ? (
          <Group justify="center" p="md">
            <Loader size="sm" aria-label="Loading downloaded software" />
          </Group>
        ) : rows.length === 0 ? (
          <Text c="dimmed" size="sm">
            No software downloaded yet. Installers you download are carried to the USB drive for the deployment templates.
          </Text>
        ) : (
          <Stack gap="xs" role="list" aria-label="Downloaded software">
            {rows.map((row) => (
              <Row key={row.packageId} row={row} events={events} />
            ))}
          </Stack>
        )}
      </Stack>
    </Card>
  );
}
