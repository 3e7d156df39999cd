import { Alert, Badge, Button, Card, Group, Loader, Progress, Stack, Text, Title } from '@mantine/core';
import { IconAlertTriangle, IconExternalLink, IconInfoCircle, IconRefresh, IconRocket } from '@tabler/icons-react';
import { useState } from 'react';
import { ApiError, CheckForUpdates, DownloadUpdate, RestartUpdate, type UpdateStatus } from '../../api';
import { ErrorNote } from '../../components/ErrorNote';
import { ExternalLink } from '../../components/ExternalLink';
import { formatSize } from '../../files/formatSize';
import { useAction } from '../../hooks/useAction';
import { showError } from '../../notify';
import { refreshUpdateStatus, useUpdateStatus } from '../../stores/updateStatusStore';
import { updateTexts, updatesView } from '../../update/updateView';
import { useChangelogUrl } from './useChangelogUrl';

/** The release found by the last check: its name, date and notes, when the feed gave them. */
function ReleaseDetails({ status }: { status: UpdateStatus }) {
  if (!status.availableVersion || !(status.releaseName || status.releaseNotes)) return null;
  const published = status.publishedAt ? new Date(status.publishedAt) : null;
  return (
    <Stack gap={4} data-testid="update-release">
      <Group gap="xs">
        {status.releaseName && (
          <Text size="sm" fw={600}>
            {status.releaseName}
          </Text>
        )}
        {published && !Number.isNaN(published.getTime()) && (
          <Text size="xs" c="dimmed">
            {published.toLocaleDateString(undefined, { year: 'numeric', month: 'long', day: 'numeric' })}
          </Text>
        )}
      </Group>
      {status.releaseNotes && (
        <Text size="sm" c="dimmed" style={{ whiteSpace: 'pre-wrap' }}>
          {status.releaseNotes}
        </Text>
      )}
    </Stack>
  );
}

function DownloadProgress({ percent, status }: { percent: number; status: UpdateStatus }) {
  const text = `${percent}% downloaded`;
  return (
    <Stack gap={4}>
      <Group justify="space-between" wrap="nowrap">
        <Text size="sm" fw={600} data-testid="update-progress-text">
          {text}
        </Text>
        {status.totalBytes > 0 && (
          <Text size="xs" c="dimmed" ff="monospace">
            {formatSize(status.downloadedBytes)} of {formatSize(status.totalBytes)}
          </Text>
        )}
      </Group>
      <Progress value={percent} size="lg" radius="xl" striped animated aria-label="Update download" aria-valuetext={text} />
    </Stack>
  );
}

/**
 * Runs the restart. On success the program is replaced, so the call never answers: a lost
 * connection is what a restart looks like from here, not a failure.
 */
function useRestart(): [restart: () => Promise<void>, running: boolean, restarted: boolean] {
  const [running, setRunning] = useState(false);
  const [restarted, setRestarted] = useState(false);
  const restart = async () => {
    setRunning(true);
    try {
      await RestartUpdate();
    } catch (error) {
      if (error instanceof ApiError && error.status === 0) {
        setRestarted(true);
        return;
      }
      showError(error, updateTexts.actionFailed);
    } finally {
      setRunning(false);
    }
    void refreshUpdateStatus();
  };
  return [restart, running, restarted];
}

function UpdateControls({ status }: { status: UpdateStatus }) {
  const [check, checking] = useAction(CheckForUpdates, updateTexts.actionFailed);
  const [download, downloading] = useAction(DownloadUpdate, updateTexts.actionFailed);
  const [restart, restarting, restarted] = useRestart();
  const view = updatesView(status, checking || downloading || restarting || restarted);
  // Refusals before the updater starts (e.g. a development build) send no event: read again.
  const afterwards = (action: () => Promise<unknown>) => () => void action().then(() => refreshUpdateStatus());

  return (
    <Stack gap="md">
      <Group justify="space-between" align="flex-start" wrap="wrap" gap="sm">
        <Stack gap={2}>
          <Text size="sm" c="dimmed" data-testid="update-running-version">
            {view.runningVersion}
          </Text>
          <Text fw={600} aria-live="polite" data-testid="update-state">
            {view.stateLine}
          </Text>
        </Stack>
        {status.state === 'ready' && (
          <Badge variant="light" color="teal" size="lg">
            Ready
          </Badge>
        )}
      </Group>

      {view.downloadPercent !== null && <DownloadProgress percent={view.downloadPercent} status={status} />}
      {status.error && (
        <ErrorNote>
          <span data-testid="update-error">{status.error}</span>
        </ErrorNote>
      )}
      {view.busyWarning && (
        <Alert color="yellow" variant="light" icon={<IconAlertTriangle size={18} />} data-testid="update-busy">
          {view.busyWarning}
        </Alert>
      )}
      {restarted && (
        <Alert color="blue" variant="light" icon={<IconInfoCircle size={18} />} role="status">
          Brevault is restarting with the new version.
        </Alert>
      )}
      <ReleaseDetails status={status} />

      <Group gap="sm">
        <Button
          variant={view.download.shown || view.restart.shown ? 'default' : 'filled'}
          leftSection={<IconRefresh size={16} />}
          loading={checking}
          disabled={view.check.disabled}
          onClick={afterwards(check)}
          aria-describedby={view.cannotCheck ? 'update-cannot-check' : undefined}
        >
          {updateTexts.check}
        </Button>
        {view.cannotCheck && (
          <Text size="sm" c="dimmed" id="update-cannot-check" data-testid="update-cannot-check">
            {view.cannotCheck}
          </Text>
        )}
        {view.download.shown && (
          <Button loading={downloading} disabled={view.download.disabled} onClick={afterwards(download)}>
            {updateTexts.download}
          </Button>
        )}
        {view.restart.shown && (
          <Button
            color="teal"
            leftSection={<IconRocket size={16} />}
            loading={restarting}
            disabled={view.restart.disabled}
            onClick={() => void restart()}
          >
            {updateTexts.restart}
          </Button>
        )}
      </Group>
    </Stack>
  );
}

/** The "Updates" section: the running version, the updater's state and its three actions. */
export function UpdatesCard() {
  const { status, readFailed } = useUpdateStatus();
  const changelogUrl = useChangelogUrl();
  return (
    <Card withBorder padding="lg" radius="lg" component="section" aria-labelledby="settings-updates-title">
      <Stack gap="md">
        <Group justify="space-between" align="center" wrap="wrap" gap="sm">
          <Title order={2} size="h4" id="settings-updates-title">
            Updates
          </Title>
          {changelogUrl && (
            <ExternalLink href={changelogUrl} size="sm">
              <Group gap={4} component="span" wrap="nowrap">
                {updateTexts.changelog}
                <IconExternalLink size={14} aria-hidden />
              </Group>
            </ExternalLink>
          )}
        </Group>
        {readFailed && <ErrorNote>{updateTexts.statusUnreadable}</ErrorNote>}
        {status ? <UpdateControls status={status} /> : !readFailed && <Loader size="sm" aria-label="Reading update status" />}
      </Stack>
    </Card>
  );
}
