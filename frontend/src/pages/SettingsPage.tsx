import { Container, Stack } from '@mantine/core';
import { PageHeader } from './PageHeader';
import { AgentKeyCard } from './settings/AgentKeyCard';
import { ThemeCard } from './settings/ThemeCard';
import { UpdatesCard } from './settings/UpdatesCard';

export function SettingsPage() {
  return (
    <Container size="md" px={0}>
      <PageHeader title="Settings" />
      <Stack gap="md">
        <AgentKeyCard />
        <ThemeCard />
        <UpdatesCard />
      </Stack>
    </Container>
  );
}
