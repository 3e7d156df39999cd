import { Button, Group, Loader, Modal, Paper, SimpleGrid, Stack, Text } from '@mantine/core';
import { useState } from 'react';
import { OpenFolderDialog, OpenMultipleFilesDialog, errorText, type PEDriverNode } from '../../api';
import { ExternalLink } from '../../components/ExternalLink';
import { FileTree } from '../../components/FileTree';
import { PathDropZone } from '../../components/PathDropZone';
import { useEvent } from '../../hooks/useEvent';
import { links } from '../../settings';
import { ErrorNote } from '../../components/ErrorNote';
import { driverRemovalText, fallbacks, missingInfText } from './setupLogic';
import { StepCard } from '../../components/StepCard';
import { useDriverLibrary } from './useDriverLibrary';

const infRule =
  'Folders must contain at least one .inf file — extract .cab, .exe, and .zip driver packages before importing them';

const vendorHints = [
  {
    vendor: 'Dell',
    text: 'Download the latest WinPE Driver Pack from Dell’s support site, extract the .cab, then import the extracted folder above',
    url: links.dellWinPEDrivers,
  },
  {
    vendor: 'HP',
    text: 'Download the HP WinPE Driver Pack, extract the SoftPaq, then import the extracted folder above',
    url: links.hpWinPEDrivers,
  },
  {
    vendor: 'Other',
    text: 'Get the WinPE storage and network drivers from your hardware vendor, extract them, then import the folders that hold the .inf files above',
    url: links.otherWinPEDrivers,
  },
];

function VendorHints() {
  return (
    <SimpleGrid cols={{ base: 1, sm: 3 }} spacing="sm">
      {vendorHints.map((hint) => (
        <Paper key={hint.vendor} withBorder radius="md" p="sm" aria-label={`${hint.vendor} drivers`}>
          <Stack gap={4}>
            <Text fw={600} size="sm">
              {hint.vendor}
            </Text>
            <Text size="xs" c="dimmed">
              {hint.text}
            </Text>
            <ExternalLink size="sm" href={hint.url} aria-label={`Download ${hint.vendor} drivers`}>
              Download
            </ExternalLink>
          </Stack>
        </Paper>
      ))}
    </SimpleGrid>
  );
}

/** Step 4: extracted driver packages that every USB drive carries for WinPE. */
export function WinPEDriversCard({ readOnly }: { readOnly: boolean }) {
  const library = useDriverLibrary();
  const [confirming, setConfirming] = useState<PEDriverNode | null>(null);
  const { busy, pending, withoutInf } = library;

  useEvent('winpe-drivers:dropped', (payload) => {
    // The window delivers drops on a disabled zone too: one taken during an import would be
    // cleared, unimported, when that import ends.
    if (readOnly || busy !== null) return;
    void library.addPaths(payload.files ?? []);
  });

  const chooseFiles = async () => {
    try {
      await library.addPaths(await OpenMultipleFilesDialog({ title: 'Select WinPE driver files' }));
    } catch (failure) {
      library.setError(errorText(failure, fallbacks.readDrivers));
    }
  };

  const chooseFolder = async () => {
    try {
      const path = await OpenFolderDialog({ title: 'Select WinPE driver folder' });
      if (path) await library.addPaths([path]);
    } catch (failure) {
      library.setError(errorText(failure, fallbacks.readDrivers));
    }
  };

  const remove = async (node: PEDriverNode) => {
    await library.remove(node);
    setConfirming(null);
  };

  const disabled = readOnly || busy !== null;

  return (
    <StepCard step={4} title="Import WinPE Drivers" optional done={library.tree.length > 0}>
      <PathDropZone
        id="winpe-drivers-drop-zone"
        label="WinPE driver drop zone"
        title="Drag and drop extracted driver files or folders here, or click to select files"
        hint={infRule}
        disabled={disabled}
        busy={busy === 'describing'}
        onAddFiles={() => void chooseFiles()}
        onAddFolder={() => void chooseFolder()}
      />

      {pending.length > 0 && (
        <Stack gap="xs">
          <Text fw={500} size="sm">
            WinPE drivers waiting to be imported
          </Text>
          <FileTree
            label="WinPE drivers waiting to be imported"
            entries={pending.map((entry) => ({
              key: entry.sourcePath,
              node: entry.node,
              warning: withoutInf.has(entry.sourcePath) ? missingInfText : undefined,
            }))}
            onRemove={library.removePending}
            disabled={disabled}
          />
          {withoutInf.size > 0 && (
            <Text size="sm" c="orange" role="alert" data-testid="missing-inf">
              Remove the folders marked “{missingInfText}” before importing: Windows PE can only load drivers from
              .inf files.
            </Text>
          )}
          <Group>
            <Button
              onClick={() => void library.importPending()}
              disabled={readOnly || withoutInf.size > 0 || (busy !== null && busy !== 'importing')}
              loading={busy === 'importing'}
            >
              Import WinPE drivers
            </Button>
          </Group>
        </Stack>
      )}

      <Stack gap="xs">
        <Text fw={500} size="sm">
          Imported WinPE drivers
        </Text>
        {library.treeLoading ? (
          <Loader size="sm" aria-label="Loading the imported WinPE drivers" />
        ) : library.tree.length === 0 ? (
          <Text size="sm" c="dimmed">
            No WinPE drivers imported yet.
          </Text>
        ) : (
          <FileTree
            label="Imported WinPE drivers"
            entries={library.tree.map((node) => ({ key: node.relativePath, node }))}
            onRemove={(key) => setConfirming(library.tree.find((node) => node.relativePath === key) ?? null)}
            disabled={disabled}
          />
        )}
        {library.treeError !== null && <ErrorNote>{library.treeError}</ErrorNote>}
      </Stack>

      {library.error !== null && <ErrorNote onClose={() => library.setError(null)}>{library.error}</ErrorNote>}

      <VendorHints />

      <Modal
        opened={confirming !== null}
        onClose={() => busy !== 'removing' && setConfirming(null)}
        title="Remove imported drivers?"
        centered
      >
        {confirming && (
          <Stack gap="md">
            <Text size="sm">{driverRemovalText(confirming)}</Text>
            <Group justify="flex-end">
              <Button variant="default" onClick={() => setConfirming(null)} disabled={busy === 'removing'}>
                Cancel
              </Button>
              <Button
                color="red"
                onClick={() => void remove(confirming)}
                loading={busy === 'removing'}
                disabled={readOnly}
              >
                Remove
              </Button>
            </Group>
          </Stack>
        )}
      </Modal>
    </StepCard>
  );
}
