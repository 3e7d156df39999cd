import { Badge, Button, Group, Loader, Stack, Text, Title } from '@mantine/core';
import { IconDownload } from '@tabler/icons-react';
import { useEffect, useState } from 'react';
import { GetSoftwareDetails, errorText, type SoftwareSearchResult } from '../../api';
import { ErrorNote } from '../../components/ErrorNote';
import { ExternalLink } from '../../components/ExternalLink';
import { ProgressWithPercent } from '../../components/ProgressWithPercent';
import { AppIcon } from './AppIcon';
import type { LookupOutcome } from './catalogueAccess';
import type { DownloadRequest, LiveDownload } from './downloadProgress';
import { progressLabel } from './softwareText';

interface Props {
  result: SoftwareSearchResult;
  onLookup: (outcome: Exclude<LookupOutcome, 'none'>, error?: string) => void;
  /** Why the package cannot be downloaded now, or null. */
  block: 'running' | 'downloaded' | null;
  live: LiveDownload | null;
  /** The failure of the package's last download, or null. */
  failure: string | null;
  /** True while the service is asked to start the download. */
  starting: boolean;
  onDownload: (request: DownloadRequest) => void;
}

const detailsFallback = 'Failed to load the package details.';

type Loaded = { id: string; details: SoftwareSearchResult | null; error: string | null };

/** The package's details as the catalogue gives them, loaded when the package is chosen. */
function usePackageDetails(id: string, onLookup: Props['onLookup']): Loaded | null {
  const [loaded, setLoaded] = useState<Loaded | null>(null);
  useEffect(() => {
    let live = true;
    GetSoftwareDetails(id)
      .then((details) => {
        if (!live) return;
        setLoaded({ id, details: details ?? null, error: null });
        onLookup('ok');
      })
      .catch((error: unknown) => {
        if (!live) return;
        const text = errorText(error, detailsFallback);
        setLoaded({ id, details: null, error: text });
        onLookup('failed', text);
      });
    return () => {
      live = false;
    };
  }, [id, onLookup]);
  return loaded?.id === id ? loaded : null;
}

function Links({ details }: { details: SoftwareSearchResult }) {
  const links = [
    ['Home page', details.siteUrl],
    ['Licence', details.licenseUrl],
    ['Manifest', details.sourceUrl],
  ].filter(([, url]) => /^https?:\/\//i.test(url ?? ''));
  if (links.length === 0) return null;
  return (
    <Group gap="md">
      {links.map(([label, url]) => (
        <ExternalLink key={label} href={url} size="sm">
          {label}
        </ExternalLink>
      ))}
    </Group>
  );
}

type StateProps = Pick<Props, 'block' | 'live' | 'failure' | 'starting'> & { onDownload: () => void };

function DownloadState({ block, live, failure, starting, onDownload }: StateProps) {
  if (block === 'running' && live) {
    return <ProgressWithPercent value={live.progress} running label={progressLabel(live)} />;
  }
  if (block === 'downloaded') {
    return (
      <Group gap="sm">
        <Badge color="teal" variant="light">
          Downloaded
        </Badge>
        <Text size="sm" c="dimmed">
          Its installer is listed under Downloaded software.
        </Text>
      </Group>
    );
  }
  return (
    <Stack gap="xs">
      {failure !== null && <ErrorNote title="Download failed">{failure}</ErrorNote>}
      <Group gap="sm">
        <Button leftSection={<IconDownload size={16} />} onClick={onDownload} loading={starting}>
          {failure !== null ? 'Download again' : 'Download'}
        </Button>
        <Text size="xs" c="dimmed">
          The x64 installer and those of its dependencies, checked against their published hashes.
        </Text>
      </Group>
    </Stack>
  );
}

/** The chosen package: icon, details, links and its download. */
export function PackageDetails({ result, onLookup, block, live, failure, starting, onDownload }: Props) {
  const loaded = usePackageDetails(result.id, onLookup);
  const details = loaded?.details ?? null;
  const name = details?.name || result.name || result.id;
  const version = details?.version || result.version;

  return (
    <Stack gap="md" aria-label="Package details" role="region">
      <Group gap="md" wrap="nowrap" align="flex-start">
        <AppIcon packageId={result.id} siteUrl={details?.siteUrl} size={56} />
        <Stack gap={2} style={{ minWidth: 0 }}>
          <Title order={3} size="h4">
            {name}
          </Title>
          {details?.publisher && (
            <Text size="sm" c="dimmed">
              {details.publisher}
            </Text>
          )}
          <Group gap="xs">
            <Text size="xs" ff="monospace" c="dimmed">
              {result.id}
            </Text>
            {version && (
              <Badge variant="light" color="gray">
                {version}
              </Badge>
            )}
          </Group>
        </Stack>
      </Group>
      {loaded === null ? (
        <Group gap="xs">
          <Loader size="xs" aria-label="Loading package details" />
          <Text size="sm" c="dimmed">
            Loading details…
          </Text>
        </Group>
      ) : loaded.error !== null ? (
        <ErrorNote>{loaded.error}</ErrorNote>
      ) : details && !details.name && !details.version ? (
        <Text size="sm" c="dimmed">
          The catalogue has no further details for this package.
        </Text>
      ) : (
        details && <Links details={details} />
      )}
      <DownloadState
        block={block}
        live={live}
        failure={failure}
        starting={starting}
        onDownload={() => onDownload({ packageId: result.id, name, version, siteUrl: details?.siteUrl ?? '' })}
      />
    </Stack>
  );
}
