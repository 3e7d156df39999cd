import { Button, Card, Stack, Text, ThemeIcon } from '@mantine/core';
import { IconKey, IconSettings } from '@tabler/icons-react';

/** Shown instead of the chat while no API key is stored. */
export function NoApiKey({ onOpenSettings }: { onOpenSettings: () => void }) {
  return (
    <Card withBorder padding="xl" radius="lg" data-testid="agent-no-key">
      <Stack align="center" gap="md">
        <ThemeIcon size={48} radius="xl" variant="light">
          <IconKey size={24} />
        </ThemeIcon>
        <Text ta="center">Add your OpenRouter API key in Settings to chat with Olvi Agent.</Text>
        <Button leftSection={<IconSettings size={16} />} onClick={onOpenSettings}>
          Open Settings
        </Button>
      </Stack>
    </Card>
  );
}
