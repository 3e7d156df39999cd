import { Badge, Button, Group, Loader, Paper, Stack, Text, TextInput, UnstyledButton } from '@mantine/core';
import { IconSearch } from '@tabler/icons-react';
import { useState, type KeyboardEvent } from 'react';
import { SearchSoftware, errorText, type SoftwareSearchResult } from '../../api';
import { ErrorNote } from '../../components/ErrorNote';
import type { LookupOutcome } from './catalogueAccess';

interface Props {
  selectedId: string | null;
  onSelect: (result: SoftwareSearchResult) => void;
  /** Reports how each search went; `error` is the failure text. */
  onLookup: (outcome: Exclude<LookupOutcome, 'none'>, error?: string) => void;
  /** The screen already says the catalogue cannot be reached: no second note of the failure. */
  quietErrors: boolean;
}

const searchFallback = 'Failed to search the software catalogue.';

/** Up and Down move between the results, so the list is walked without the mouse. */
function moveFocus(event: KeyboardEvent<HTMLElement>) {
  if (event.key !== 'ArrowDown' && event.key !== 'ArrowUp') return;
  const rows = [...event.currentTarget.querySelectorAll<HTMLElement>('[data-result-row]')];
  const index = rows.indexOf(document.activeElement as HTMLElement);
  if (index < 0) return;
  event.preventDefault();
  rows[Math.min(rows.length - 1, Math.max(0, index + (event.key === 'ArrowDown' ? 1 : -1)))].focus();
}

function ResultRow({ result, selected, onSelect }: { result: SoftwareSearchResult; selected: boolean; onSelect: () => void }) {
  return (
    <div role="listitem">
      <UnstyledButton
        data-result-row
        onClick={onSelect}
        aria-pressed={selected}
        aria-label={`${result.name || result.id} ${result.version}`.trim()}
        w="100%"
      >
        <Paper
          withBorder
          radius="md"
          p="xs"
          style={selected ? { borderColor: 'var(--mantine-primary-color-filled)' } : undefined}
          bg={selected ? 'var(--mantine-primary-color-light)' : undefined}
        >
          <Group justify="space-between" wrap="nowrap" gap="sm">
            <Stack gap={0} style={{ minWidth: 0 }}>
              <Text fw={600} truncate>
                {result.name || result.id}
              </Text>
              <Text size="xs" c="dimmed" ff="monospace" truncate>
                {result.id}
              </Text>
            </Stack>
            {result.version && (
              <Badge variant="light" color="gray" style={{ flexShrink: 0 }}>
                {result.version}
              </Badge>
            )}
          </Group>
        </Paper>
      </UnstyledButton>
    </div>
  );
}

/** The search field (Enter searches) and the packages found. */
export function SoftwareSearch({ selectedId, onSelect, onLookup, quietErrors }: Props) {
  const [query, setQuery] = useState('');
  const [searching, setSearching] = useState(false);
  const [found, setFound] = useState<{ query: string; results: SoftwareSearchResult[] } | null>(null);
  const [error, setError] = useState<string | null>(null);

  const search = async () => {
    const wanted = query.trim();
    if (!wanted || searching) return;
    setSearching(true);
    setError(null);
    try {
      const results = (await SearchSoftware(wanted)) ?? [];
      setFound({ query: wanted, results });
      onLookup('ok');
    } catch (failure) {
      const text = errorText(failure, searchFallback);
      setFound(null);
      setError(text);
      onLookup('failed', text);
    } finally {
      setSearching(false);
    }
  };

  return (
    <Stack gap="sm">
      <Group align="flex-end" gap="xs" wrap="nowrap">
        <TextInput
          label="Search packages"
          placeholder="Name or id, e.g. Visual Studio Code"
          leftSection={<IconSearch size={16} />}
          value={query}
          onChange={(event) => setQuery(event.currentTarget.value)}
          onKeyDown={(event) => {
            if (event.key === 'Enter') {
              event.preventDefault();
              void search();
            }
          }}
          style={{ flex: 1 }}
        />
        <Button onClick={() => void search()} loading={searching} disabled={!query.trim()}>
          Search
        </Button>
      </Group>
      {error !== null && !quietErrors && <ErrorNote onClose={() => setError(null)}>{error}</ErrorNote>}
      {searching && found === null && (
        <Group justify="center" p="md">
          <Loader size="sm" aria-label="Searching" />
        </Group>
      )}
      {found && found.results.length === 0 && (
        <Text c="dimmed" size="sm">{`No packages found for “${found.query}”.`}</Text>
      )}
      {found && found.results.length > 0 && (
        <Stack gap={6} role="list" aria-label="Search results" onKeyDown={moveFocus}>
          {found.results.map((result) => (
            <ResultRow
              key={result.id}
              result={result}
              selected={result.id === selectedId}
              onSelect={() => onSelect(result)}
            />
          ))}
        </Stack>
      )}
    </Stack>
  );
}
