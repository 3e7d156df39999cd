import { Button, CopyButton, Group, Stack, Text, TextInput } from '@mantine/core';
import { modals } from '@mantine/modals';

/**
 * Shown when the desktop could not open an address or a folder (no handler, as on a server):
 * the user gets the text to copy instead of a silent nothing.
 */
export function showCopyFallback(title: string, explanation: string, value: string): void {
  modals.open({
    title,
    children: (
      <Stack gap="sm">
        <Text size="sm">{explanation}</Text>
        <TextInput
          readOnly
          value={value}
          aria-label={title}
          onFocus={(event) => event.currentTarget.select()}
          data-autofocus
        />
        <Group justify="flex-end">
          <CopyButton value={value}>
            {({ copied, copy }) => <Button onClick={copy}>{copied ? 'Copied' : 'Copy'}</Button>}
          </CopyButton>
        </Group>
      </Stack>
    ),
  });
}

export function showAddressToCopy(url: string): void {
  showCopyFallback('Open this address in your browser', 'The system could not open the address. Copy it into a browser:', url);
}

/** The quoted folder in a service message ('failed to open script folder "/x" in Explorer: …'). */
export function folderInMessage(message: string): string | null {
  const match = /folder "((?:[^"\\]|\\.)*)"/.exec(message);
  return match ? match[1].replace(/\\(.)/g, '$1') : null;
}
