import { Badge, Button, Card, Code, Container, Group, Select, Stack, Table, Text } from '@mantine/core';
import { useEffect, useState } from 'react';
import {
  isEventStreamGreeted,
  OpenFileDialog,
  OpenFolderDialog,
  OpenMultipleFilesDialog,
  RouteDrop,
  SaveFileDialog,
  subscribe,
  type DropTargetId,
  type EventName,
} from '../api';
import { useAction } from '../hooks/useAction';
import { useReconnect } from '../hooks/useEvent';
import { PageHeader } from './PageHeader';

// Every event the service emits, so support can watch what reaches the window. A record over
// every event name, so an event added to the client cannot be left out here.
const watched: Record<Exclude<EventName, 'hello'>, true> = {
  'script-assets:dropped': true,
  'winpe-drivers:dropped': true,
  'import-iso:progress': true,
  'import-iso:finished': true,
  'extract-iso:progress': true,
  'extract-iso:finished': true,
  'delete-iso:log': true,
  'wim-image:selected': true,
  'wim-image:progress': true,
  'msu-inject:started': true,
  'msu-inject:log': true,
  'msu-inject:progress': true,
  'msu-inject:finished': true,
  'flash-progress': true,
  'flash:finished': true,
  'verify-progress': true,
  'verify:finished': true,
  'software-download:progress': true,
  'agent:text-delta': true,
  'agent:thinking-delta': true,
  'agent:tool-input-available': true,
  'agent:tool-approval-request': true,
  'agent:tool-output': true,
  'agent:usage': true,
  'agent:error': true,
  'agent:done': true,
  'scripts:changed': true,
  'updater:check-started': true,
  'updater:no-update': true,
  'updater:update-available': true,
  'updater:download-started': true,
  'updater:download-progress': true,
  'updater:verifying': true,
  'updater:installing': true,
  'updater:update-ready': true,
  'updater:error': true,
};
const watchedEvents = Object.keys(watched) as EventName[];

const maxRows = 200;

interface Received {
  id: number;
  name: string;
  payload: string;
}

const dialogFilters = [
  { displayName: 'ISO Files', pattern: '*.iso' },
  { displayName: 'All Files', pattern: '*' },
];

/** A hidden page (/diagnostics) that shows the live event stream and tries the file choosers. */
export function DiagnosticsPage() {
  const [received, setReceived] = useState<Received[]>([]);
  const [reconnects, setReconnects] = useState(0);
  const [greeted, setGreeted] = useState(isEventStreamGreeted);
  const [chosen, setChosen] = useState<string[]>([]);
  const [target, setTarget] = useState<DropTargetId>('winpe-drivers-drop-zone');

  useEffect(() => {
    let next = 0;
    const stops = watchedEvents.map((name) =>
      subscribe(name, (payload: unknown) => {
        next += 1;
        const row = { id: next, name, payload: JSON.stringify(payload) };
        setReceived((previous) => [row, ...previous].slice(0, maxRows));
      }),
    );
    stops.push(subscribe('hello', () => setGreeted(true)));
    return () => stops.forEach((stop) => stop());
  }, []);
  useReconnect(() => setReconnects((count) => count + 1));

  const [choose, choosing] = useAction(async (pick: () => Promise<string | string[]>) => {
    const result = await pick();
    setChosen(Array.isArray(result) ? result : result ? [result] : []);
  }, 'The file chooser failed.');
  const [route, routing] = useAction(() => RouteDrop(chosen, target), 'Failed to hand the files to the drop zone.');

  const options = { title: 'Choose for diagnostics', filters: dialogFilters };

  return (
    <Container size="lg" px={0}>
      <PageHeader title="Diagnostics" description="Live service events and file chooser checks." />
      <Stack gap="md">
        <Card withBorder radius="lg" padding="lg">
          <Text fw={600} mb="sm">
            File choosers
          </Text>
          <Group gap="xs" mb="sm">
            <Button variant="default" loading={choosing} onClick={() => choose(() => OpenFileDialog(options))}>
              Open file…
            </Button>
            <Button variant="default" loading={choosing} onClick={() => choose(() => OpenMultipleFilesDialog(options))}>
              Open files…
            </Button>
            <Button variant="default" loading={choosing} onClick={() => choose(() => OpenFolderDialog(options))}>
              Select folder…
            </Button>
            <Button
              variant="default"
              loading={choosing}
              onClick={() => choose(() => SaveFileDialog({ ...options, defaultFilename: 'untitled.iso' }))}
            >
              Save as…
            </Button>
          </Group>
          <Text size="sm" c="dimmed">
            Chosen:
          </Text>
          <Code block data-testid="chosen-paths">
            {chosen.length ? chosen.join('\n') : '(nothing)'}
          </Code>
          <Group gap="xs" mt="sm">
            <Select
              aria-label="Drop target"
              value={target}
              onChange={(value) => value && setTarget(value as DropTargetId)}
              data={['winpe-drivers-drop-zone', 'script-assets-drop-zone']}
              allowDeselect={false}
              w={260}
            />
            <Button disabled={chosen.length === 0} loading={routing} onClick={() => void route()}>
              Send to drop zone
            </Button>
          </Group>
        </Card>

        <Card withBorder radius="lg" padding="lg">
          <Group justify="space-between" mb="sm">
            <Text fw={600}>Events</Text>
            <Group gap="xs">
              <Badge variant="dot" color={greeted ? 'teal' : 'gray'} data-testid="stream-state">
                {greeted ? 'Connected' : 'Connecting…'}
              </Badge>
              <Badge variant="light">{received.length} received</Badge>
              <Badge variant="light" color="gray">
                {reconnects} reconnects
              </Badge>
            </Group>
          </Group>
          <Table striped highlightOnHover data-testid="event-table">
            <Table.Thead>
              <Table.Tr>
                <Table.Th w={220}>Event</Table.Th>
                <Table.Th>Payload</Table.Th>
              </Table.Tr>
            </Table.Thead>
            <Table.Tbody>
              {received.map((row) => (
                <Table.Tr key={row.id}>
                  <Table.Td>
                    <Code>{row.name}</Code>
                  </Table.Td>
                  <Table.Td style={{ wordBreak: 'break-all', fontFamily: 'var(--mantine-font-family-monospace)' }}>
                    {row.payload}
                  </Table.Td>
                </Table.Tr>
              ))}
            </Table.Tbody>
          </Table>
        </Card>
      </Stack>
    </Container>
  );
}
