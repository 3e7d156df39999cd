import {
  ActionIcon,
  Alert,
  Box,
  Button,
  Group,
  Loader,
  Modal,
  ScrollArea,
  Select,
  Stack,
  Text,
  TextInput,
  Tooltip,
  UnstyledButton,
} from '@mantine/core';
import { IconArrowUp, IconFile, IconFolder, IconHome } from '@tabler/icons-react';
import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import type { FileBrowserRequest, FolderEntry } from '../api';
import { formatSize } from './formatSize';
import { defaultExtension, filterLabel, filterMatcher, joinPath } from './patterns';
import { useFolderListing } from './useFolderListing';

interface Props {
  request: FileBrowserRequest;
  onDone: (paths: string[]) => void;
}

const defaultTitles = {
  open: 'Open file',
  openMultiple: 'Open files',
  folder: 'Select folder',
  save: 'Save file',
} as const;

const confirmLabels = { open: 'Open', openMultiple: 'Open', folder: 'Select folder', save: 'Save' } as const;

/** A file chooser drawn in the page, for browsers without the window's native dialogs. */
export function FileBrowserModal({ request, onDone }: Props) {
  const { mode, options } = request;
  const filters = useMemo(() => options.filters ?? [], [options.filters]);
  const folder = useFolderListing(options.defaultDirectory ?? '');
  const [pathInput, setPathInput] = useState('');
  const [filterIndex, setFilterIndex] = useState(0);
  const [selected, setSelected] = useState<string[]>([]);
  const [cursor, setCursor] = useState(0);
  const [saveName, setSaveName] = useState(options.defaultFilename ?? '');
  const [replaceAsked, setReplaceAsked] = useState('');
  const listRef = useRef<HTMLDivElement>(null);

  const currentPath = folder.listing?.path ?? '';
  const [shownPath, setShownPath] = useState(currentPath);
  if (shownPath !== currentPath) {
    // A new folder: reset what belonged to the old one.
    setShownPath(currentPath);
    setPathInput(currentPath);
    setSelected([]);
    setCursor(0);
  }

  const entries = useMemo(() => {
    const all = folder.listing?.entries ?? [];
    if (mode === 'folder') return all.filter((entry) => entry.isDir);
    const matches = filterMatcher(filters[filterIndex]);
    return all.filter((entry) => entry.isDir || matches(entry.name));
  }, [folder.listing, mode, filters, filterIndex]);

  useEffect(() => {
    listRef.current?.querySelector<HTMLElement>(`[data-index="${cursor}"]`)?.scrollIntoView({ block: 'nearest' });
  }, [cursor]);

  const enter = (entry: FolderEntry) => void folder.open(joinPath(currentPath, entry.name));
  const goUp = () => {
    if (folder.listing?.parent) void folder.open(folder.listing.parent);
  };

  const select = (entry: FolderEntry, toggle: boolean) => {
    setReplaceAsked('');
    if (mode === 'save' && !entry.isDir) setSaveName(entry.name);
    if (mode === 'openMultiple' && toggle && !entry.isDir) {
      setSelected((previous) =>
        previous.includes(entry.name) ? previous.filter((name) => name !== entry.name) : [...previous, entry.name],
      );
      return;
    }
    setSelected([entry.name]);
  };

  const finish = (paths: string[]) => onDone(paths);

  const chooseFile = (entry: FolderEntry) => {
    if (mode === 'save') return confirmSave(entry.name);
    if (mode === 'folder') return;
    finish([joinPath(currentPath, entry.name)]);
  };

  const activate = (entry: FolderEntry) => (entry.isDir ? enter(entry) : chooseFile(entry));

  const confirmSave = (typed: string) => {
    let name = typed.trim();
    if (!name) return;
    if (name.includes('/')) return;
    if (!name.includes('.')) name += defaultExtension(filters[filterIndex]);
    const existing = folder.listing?.entries.find((entry) => entry.name === name);
    if (existing?.isDir) return enter(existing);
    if (existing && replaceAsked !== name) {
      setReplaceAsked(name);
      return;
    }
    finish([joinPath(currentPath, name)]);
  };

  const selectedEntries = entries.filter((entry) => selected.includes(entry.name));
  const selectedFiles = selectedEntries.filter((entry) => !entry.isDir);
  const selectedFolder = selectedEntries.find((entry) => entry.isDir);

  const confirm = () => {
    if (mode === 'save') return confirmSave(saveName);
    if (mode === 'folder') return finish([selectedFolder ? joinPath(currentPath, selectedFolder.name) : currentPath]);
    if (selectedFolder && selectedFiles.length === 0) return enter(selectedFolder);
    if (selectedFiles.length > 0) finish(selectedFiles.map((entry) => joinPath(currentPath, entry.name)));
  };

  const canConfirm =
    !!folder.listing &&
    (mode === 'folder' ||
      (mode === 'save' ? saveName.trim() !== '' : selectedFiles.length > 0 || selectedFolder !== undefined));

  // The keyboard cursor selects what it lands on, as in a native dialog.
  const moveCursor = (index: number) => {
    if (entries.length === 0) return;
    const next = Math.min(Math.max(index, 0), entries.length - 1);
    setCursor(next);
    select(entries[next], false);
  };

  const onListKey = (event: KeyboardEvent<HTMLDivElement>) => {
    const entry = entries[cursor];
    const moves: Record<string, number> = { ArrowDown: cursor + 1, ArrowUp: cursor - 1, Home: 0, End: entries.length - 1 };
    if (event.key in moves) {
      event.preventDefault();
      moveCursor(moves[event.key]);
    } else if (event.key === 'Enter') {
      event.preventDefault();
      if (entry) activate(entry);
    } else if (event.key === ' ') {
      event.preventDefault();
      if (entry) select(entry, true);
    } else if (event.key === 'Backspace') {
      event.preventDefault();
      goUp();
    }
  };

  const title = options.title || defaultTitles[mode];
  const summary =
    mode === 'openMultiple' && selectedFiles.length > 1
      ? `${selectedFiles.length} files selected`
      : mode === 'folder'
        ? (selectedFolder ? joinPath(currentPath, selectedFolder.name) : currentPath)
        : '';

  return (
    <Modal opened onClose={() => finish([])} title={title} size="xl" centered trapFocus>
      <Stack gap="sm">
        <Group gap="xs" wrap="nowrap">
          <Tooltip label="Up one folder">
            <ActionIcon variant="default" size="lg" aria-label="Up one folder" disabled={!folder.listing?.parent} onClick={goUp}>
              <IconArrowUp size={18} />
            </ActionIcon>
          </Tooltip>
          <Tooltip label="Home folder">
            <ActionIcon variant="default" size="lg" aria-label="Home folder" onClick={() => void folder.open('')}>
              <IconHome size={18} />
            </ActionIcon>
          </Tooltip>
          <TextInput
            aria-label="Folder path"
            style={{ flex: 1 }}
            value={pathInput}
            onChange={(event) => setPathInput(event.currentTarget.value)}
            onKeyDown={(event) => {
              if (event.key === 'Enter') {
                event.preventDefault();
                void folder.open(pathInput.trim());
              }
            }}
            ff="monospace"
          />
        </Group>

        {folder.error && (
          <Alert color="red" variant="light" title="Cannot open this folder">
            {folder.error}
          </Alert>
        )}

        <Box
          style={{ border: '1px solid var(--mantine-color-default-border)', borderRadius: 'var(--mantine-radius-md)' }}
        >
          <ScrollArea h={340} type="auto">
            <div
              ref={listRef}
              role="listbox"
              aria-label="Folder contents"
              aria-multiselectable={mode === 'openMultiple'}
              tabIndex={0}
              onKeyDown={onListKey}
              style={{ outline: 'none', padding: 4 }}
              data-autofocus
            >
              {folder.loading && !folder.listing && (
                <Group justify="center" p="lg">
                  <Loader size="sm" />
                </Group>
              )}
              {folder.listing && entries.length === 0 && (
                <Text size="sm" c="dimmed" p="md">
                  {mode === 'folder' ? 'No folders here.' : 'No matching files here.'}
                </Text>
              )}
              {entries.map((entry, index) => {
                const isSelected = selected.includes(entry.name);
                const hasCursor = index === cursor;
                return (
                  <UnstyledButton
                    key={entry.name}
                    role="option"
                    aria-selected={isSelected}
                    data-index={index}
                    tabIndex={-1}
                    onClick={(event) => {
                      setCursor(index);
                      select(entry, event.ctrlKey || event.metaKey);
                    }}
                    onDoubleClick={() => activate(entry)}
                    style={{
                      display: 'flex',
                      width: '100%',
                      alignItems: 'center',
                      gap: 10,
                      padding: '6px 10px',
                      borderRadius: 'var(--mantine-radius-sm)',
                      background: isSelected
                        ? 'var(--mantine-primary-color-light)'
                        : hasCursor
                          ? 'var(--mantine-color-default-hover)'
                          : undefined,
                      outline: hasCursor ? '1px solid var(--mantine-primary-color-light-color)' : undefined,
                    }}
                  >
                    {entry.isDir ? (
                      <IconFolder size={18} color="var(--mantine-color-yellow-6)" />
                    ) : (
                      <IconFile size={18} color="var(--mantine-color-dimmed)" />
                    )}
                    <Text size="sm" style={{ flex: 1 }} truncate>
                      {entry.name}
                    </Text>
                    {!entry.isDir && (
                      <Text size="xs" c="dimmed">
                        {formatSize(entry.size)}
                      </Text>
                    )}
                  </UnstyledButton>
                );
              })}
            </div>
          </ScrollArea>
        </Box>

        {mode === 'save' && (
          <TextInput
            label="File name"
            value={saveName}
            onChange={(event) => {
              setSaveName(event.currentTarget.value);
              setReplaceAsked('');
            }}
            onKeyDown={(event) => {
              if (event.key === 'Enter') {
                event.preventDefault();
                confirmSave(saveName);
              }
            }}
          />
        )}
        {replaceAsked && (
          <Alert color="yellow" variant="light">
            {`"${replaceAsked}" already exists. Choose Save again to replace it.`}
          </Alert>
        )}

        <Group justify="space-between" wrap="nowrap">
          {mode !== 'folder' && filters.length > 0 ? (
            <Select
              aria-label="File type"
              data={filters.map((filter, index) => ({ value: String(index), label: filterLabel(filter) }))}
              value={String(filterIndex)}
              onChange={(value) => setFilterIndex(Number(value ?? 0))}
              allowDeselect={false}
              w={260}
            />
          ) : (
            <Text size="sm" c="dimmed" truncate style={{ flex: 1 }}>
              {summary}
            </Text>
          )}
          <Group gap="xs" wrap="nowrap">
            {mode === 'openMultiple' && selectedFiles.length > 1 && (
              <Text size="sm" c="dimmed">
                {summary}
              </Text>
            )}
            <Button variant="default" onClick={() => finish([])}>
              Cancel
            </Button>
            <Button onClick={confirm} disabled={!canConfirm}>
              {confirmLabels[mode]}
            </Button>
          </Group>
        </Group>
        {mode === 'openMultiple' && (
          <Text size="xs" c="dimmed">
            Hold Ctrl (or press Space) to select several files.
          </Text>
        )}
      </Stack>
    </Modal>
  );
}
