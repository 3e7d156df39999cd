import { Anchor, Box, Button, Group, Loader, Modal, Paper, SimpleGrid, Stack, Text } from '@mantine/core';
import { IconFilePlus, IconFolderPlus, IconUpload } from '@tabler/icons-react';
import { useCallback, useEffect, useRef, useState, type KeyboardEvent } from 'react';
import {
  DeletePEDriver,
  DescribeAssetPaths,
  GetPEDriverTree,
  ImportPEDrivers,
  OpenFolderDialog,
  OpenMultipleFilesDialog,
  OpenURL,
  errorText,
  type PEDriverNode,
} from '../../api';
import { useEvent, useReconnect } from '../../hooks/useEvent';
import { showError } from '../../notify';
import { links } from '../../settings';
import { DriverTree } from './DriverTree';
import { ErrorNote } from './ErrorNote';
import { addPendingDrivers, driverRemovalText, fallbacks, type PendingDriver } from './setupLogic';
import { StepCard } from './StepCard';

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
            <Anchor
              size="sm"
              href={hint.url}
              onClick={(event) => {
                event.preventDefault();
                OpenURL(hint.url).catch((error: unknown) => showError(error, 'Failed to open the link.'));
              }}
            >
              Download
            </Anchor>
          </Stack>
        </Paper>
      ))}
    </SimpleGrid>
  );
}

/** Step 4: extracted driver packages that every USB drive carries for WinPE. */
export function WinPEDriversCard({ readOnly }: { readOnly: boolean }) {
  const [tree, setTree] = useState<PEDriverNode[]>([]);
  const [treeLoading, setTreeLoading] = useState(true);
  const [treeError, setTreeError] = useState<string | null>(null);
  const [pending, setPending] = useState<PendingDriver[]>([]);
  const [describing, setDescribing] = useState(false);
  const [importing, setImporting] = useState(false);
  const [removing, setRemoving] = useState(false);
  const [confirming, setConfirming] = useState<PEDriverNode | null>(null);
  const [error, setError] = useState<string | null>(null);
  const live = useRef(true);

  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const loadTree = useCallback(() => {
    GetPEDriverTree()
      .then(
        (nodes) => {
          if (!live.current) return;
          setTree(nodes ?? []);
          setTreeError(null);
        },
        (failure: unknown) => {
          if (live.current) setTreeError(errorText(failure, fallbacks.loadDrivers));
        },
      )
      .finally(() => {
        if (live.current) setTreeLoading(false);
      });
  }, []);
  useEffect(loadTree, [loadTree]);
  useReconnect(loadTree);

  const addPaths = async (paths: string[]) => {
    if (paths.every((path) => path.trim() === '')) return;
    setDescribing(true);
    setError(null);
    try {
      const nodes = await DescribeAssetPaths(paths);
      if (live.current) setPending((current) => addPendingDrivers(current, paths, nodes ?? []));
    } catch (failure) {
      if (live.current) setError(errorText(failure, fallbacks.readDrivers));
    } finally {
      if (live.current) setDescribing(false);
    }
  };

  useEvent('winpe-drivers:dropped', (payload) => {
    if (readOnly) return;
    void addPaths(payload.files ?? []);
  });

  const chooseFiles = async () => {
    try {
      await addPaths(await OpenMultipleFilesDialog({ title: 'Select WinPE driver files' }));
    } catch (failure) {
      setError(errorText(failure, fallbacks.readDrivers));
    }
  };

  const chooseFolder = async () => {
    try {
      const path = await OpenFolderDialog({ title: 'Select WinPE driver folder' });
      if (path) await addPaths([path]);
    } catch (failure) {
      setError(errorText(failure, fallbacks.readDrivers));
    }
  };

  const importPending = async () => {
    setImporting(true);
    setError(null);
    try {
      await ImportPEDrivers(pending.map((entry) => entry.sourcePath));
      if (live.current) setPending([]);
    } catch (failure) {
      if (live.current) setError(errorText(failure, fallbacks.importDrivers));
    } finally {
      if (live.current) setImporting(false);
      loadTree();
    }
  };

  const remove = async (node: PEDriverNode) => {
    setRemoving(true);
    setError(null);
    try {
      await DeletePEDriver(node.relativePath);
    } catch (failure) {
      if (live.current) setError(errorText(failure, fallbacks.removeDriver));
    } finally {
      if (live.current) {
        setRemoving(false);
        setConfirming(null);
      }
      loadTree();
    }
  };

  const busy = describing || importing || removing;
  const disabled = readOnly || busy;
  const onZoneKey = (event: KeyboardEvent) => {
    if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      void chooseFiles();
    }
  };

  return (
    <StepCard step={4} title="Import WinPE Drivers" optional>
      <Box
        id="winpe-drivers-drop-zone"
        role="button"
        tabIndex={disabled ? -1 : 0}
        aria-disabled={disabled}
        aria-label="WinPE driver drop zone"
        onClick={disabled ? undefined : () => void chooseFiles()}
        onKeyDown={disabled ? undefined : onZoneKey}
        // A plain browser would open a file dropped here; only the window can read its path.
        onDragOver={(event) => event.preventDefault()}
        onDrop={(event) => event.preventDefault()}
        style={{
          border: '2px dashed var(--mantine-color-default-border)',
          borderRadius: 'var(--mantine-radius-md)',
          padding: 'var(--mantine-spacing-lg)',
          textAlign: 'center',
          cursor: disabled ? 'not-allowed' : 'pointer',
          opacity: readOnly ? 0.6 : 1,
        }}
      >
        <Stack gap={4} align="center">
          <IconUpload size={28} stroke={1.5} color="var(--mantine-color-dimmed)" />
          <Text size="sm">Drag and drop extracted driver files or folders here, or click to select files</Text>
          <Text size="xs" c="dimmed">
            {infRule}
          </Text>
        </Stack>
      </Box>
      <Group gap="xs">
        <Button
          variant="default"
          size="xs"
          leftSection={<IconFilePlus size={16} />}
          onClick={() => void chooseFiles()}
          disabled={disabled}
        >
          Add files
        </Button>
        <Button
          variant="default"
          size="xs"
          leftSection={<IconFolderPlus size={16} />}
          onClick={() => void chooseFolder()}
          disabled={disabled}
        >
          Add folder
        </Button>
        {describing && <Loader size="xs" />}
      </Group>

      {pending.length > 0 && (
        <Stack gap="xs">
          <Text fw={500} size="sm">
            WinPE drivers waiting to be imported
          </Text>
          <DriverTree
            label="WinPE drivers waiting to be imported"
            entries={pending.map((entry) => ({ key: entry.sourcePath, node: entry.node }))}
            onRemove={(key) => setPending((current) => current.filter((entry) => entry.sourcePath !== key))}
            disabled={disabled}
          />
          <Group>
            <Button onClick={() => void importPending()} disabled={readOnly || describing || removing} loading={importing}>
              Import WinPE Drivers
            </Button>
          </Group>
        </Stack>
      )}

      <Stack gap="xs">
        <Text fw={500} size="sm">
          Imported WinPE drivers
        </Text>
        {treeLoading ? (
          <Loader size="sm" />
        ) : tree.length === 0 ? (
          <Text size="sm" c="dimmed">
            No WinPE drivers imported yet.
          </Text>
        ) : (
          <DriverTree
            label="Imported WinPE drivers"
            entries={tree.map((node) => ({ key: node.relativePath, node }))}
            onRemove={(key) => setConfirming(tree.find((node) => node.relativePath === key) ?? null)}
            disabled={disabled}
          />
        )}
        {treeError !== null && <ErrorNote>{treeError}</ErrorNote>}
      </Stack>

      {error !== null && <ErrorNote onClose={() => setError(null)}>{error}</ErrorNote>}

      <VendorHints />

      <Modal
        opened={confirming !== null}
        onClose={() => !removing && setConfirming(null)}
        title="Remove imported drivers?"
        centered
      >
        {confirming && (
          <Stack gap="md">
            <Text size="sm">{driverRemovalText(confirming)}</Text>
            <Group justify="flex-end">
              <Button variant="default" onClick={() => setConfirming(null)} disabled={removing}>
                Cancel
              </Button>
              <Button color="red" onClick={() => void remove(confirming)} loading={removing} disabled={readOnly}>
                Remove
              </Button>
            </Group>
          </Stack>
        )}
      </Modal>
    </StepCard>
  );
}
