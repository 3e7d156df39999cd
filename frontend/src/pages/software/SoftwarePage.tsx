import { Alert, Badge, Card, Container, Grid, Group, Stack, Text, Title } from '@mantine/core';
import { IconCloudOff, IconPackage } from '@tabler/icons-react';
import { useCallback, useEffect, useMemo, useState } from 'react';
import { DownloadSoftware, IsWingetInstalled, type SoftwareSearchResult } from '../../api';
import { useAction } from '../../hooks/useAction';
import { PageHeader } from '../PageHeader';
import { catalogueAccess, catalogueTexts, type CatalogueAccess, type LookupOutcome } from './catalogueAccess';
import { DownloadedSoftwareList } from './DownloadedSoftwareList';
import type { DownloadRequest } from './downloadProgress';
import { downloadBlock, downloadRows } from './downloadRows';
import { PackageDetails } from './PackageDetails';
import { SoftwareSearch } from './SoftwareSearch';
import { failedFallback } from './softwareText';
import { useSoftwareDownloads } from './useSoftwareDownloads';

function SourceBadge({ access }: { access: CatalogueAccess }) {
  if (access === 'unreachable') return null;
  return (
    <Badge variant="light" color={access === 'winget' ? 'teal' : 'gray'} tt="none" data-testid="catalogue-source">
      {catalogueTexts[access]}
    </Badge>
  );
}

function UnreachableNote({ detail }: { detail: string }) {
  return (
    <Alert color="yellow" variant="light" icon={<IconCloudOff size={18} />} title={catalogueTexts.unreachableTitle} role="alert">
      <Stack gap={4}>
        <Text size="sm">{catalogueTexts.unreachable}</Text>
        {detail && (
          <Text size="xs" c="dimmed" style={{ whiteSpace: 'pre-wrap' }}>
            {detail}
          </Text>
        )}
      </Stack>
    </Alert>
  );
}

function NothingChosen() {
  return (
    <Stack align="center" gap="xs" p="lg">
      <IconPackage size={32} stroke={1.4} color="var(--mantine-color-dimmed)" aria-hidden />
      <Text size="sm" c="dimmed" ta="center">
        Choose a package from the results to see its details and download it.
      </Text>
    </Stack>
  );
}

export function SoftwarePage() {
  const downloads = useSoftwareDownloads();
  const { records, live, requested, forget, reload } = downloads;
  const [wingetInstalled, setWingetInstalled] = useState<boolean | null>(null);
  const [lookup, setLookup] = useState<{ outcome: LookupOutcome; error: string }>({ outcome: 'none', error: '' });
  const [selected, setSelected] = useState<SoftwareSearchResult | null>(null);

  useEffect(() => {
    let live = true;
    IsWingetInstalled()
      .then((installed) => live && setWingetInstalled(installed === true))
      .catch(() => live && setWingetInstalled(false));
    return () => {
      live = false;
    };
  }, []);

  const onLookup = useCallback(
    (outcome: Exclude<LookupOutcome, 'none'>, error = '') => setLookup({ outcome, error }),
    [],
  );
  const access = catalogueAccess(wingetInstalled, lookup.outcome);

  const [startDownload, starting] = useAction(
    async (request: DownloadRequest) => {
      const sentAt = Date.now();
      await DownloadSoftware(request.packageId, request.name, request.version);
      requested(request, sentAt);
    },
    'Failed to start the download.',
  );

  const rows = useMemo(() => (records === null ? null : downloadRows(records, live)), [records, live]);
  const selectedState = rows?.find((row) => row.packageId === selected?.id)?.state;
  const failure = selectedState?.kind === 'failed' ? selectedState.error || failedFallback : null;

  return (
    <Container size="lg" px={0}>
      <PageHeader
        title="Software"
        description="Find packages in the winget catalogue and download their installers, with their dependencies, to carry on the USB drive."
      />
      <Stack gap="lg">
        <Card withBorder radius="lg" padding="lg" component="section" aria-label="Find software">
          <Stack gap="md">
            <Group justify="space-between" gap="sm">
              <Title order={2} size="h4">
                Find software
              </Title>
              <SourceBadge access={access} />
            </Group>
            {access === 'unreachable' && <UnreachableNote detail={lookup.error} />}
            <Grid gutter="lg">
              <Grid.Col span={{ base: 12, md: 6 }}>
                <SoftwareSearch
                  selectedId={selected?.id ?? null}
                  onSelect={setSelected}
                  onLookup={onLookup}
                  quietErrors={access === 'unreachable'}
                />
              </Grid.Col>
              <Grid.Col span={{ base: 12, md: 6 }}>
                {selected ? (
                  <PackageDetails
                    key={selected.id}
                    result={selected}
                    onLookup={onLookup}
                    block={downloadBlock(selected.id, records, live)}
                    live={live[selected.id] ?? null}
                    failure={failure}
                    starting={starting}
                    onDownload={(request) => void startDownload(request)}
                  />
                ) : (
                  <NothingChosen />
                )}
              </Grid.Col>
            </Grid>
          </Stack>
        </Card>
        <DownloadedSoftwareList rows={rows} onDeleted={forget} onChanged={reload} onDismiss={forget} />
      </Stack>
    </Container>
  );
}
