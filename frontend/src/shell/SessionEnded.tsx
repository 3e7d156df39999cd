import { Alert, Center, Paper, Stack, Text, Title } from '@mantine/core';
import { IconPlugConnectedX } from '@tabler/icons-react';
import { BrandLogo } from './BrandMark';

const reopenText = 'Start Brevault again (or open the address it prints) to get a new session.';

/** Shown instead of every screen once the program refused this page's token. */
export function SessionEnded() {
  return (
    <Center mih="100vh" p="lg">
      <Paper withBorder radius="lg" p="xl" maw={480} role="alert" aria-labelledby="session-ended-title">
        <Stack gap="sm" align="center" ta="center">
          <BrandLogo size={44} />
          <Title order={1} size="h3" id="session-ended-title">
            Session ended
          </Title>
          <Text>This page is no longer connected to Brevault. Reopen it from the program.</Text>
          <Text size="sm" c="dimmed">
            {reopenText}
          </Text>
        </Stack>
      </Paper>
    </Center>
  );
}

/**
 * Shown above an editor whose unsaved text outlived the session: the text stays on the page to be
 * copied until the user leaves it; then the "Session ended" screen takes over.
 */
export function SessionEndedBanner() {
  return (
    <Alert
      color="red"
      variant="filled"
      icon={<IconPlugConnectedX size={20} />}
      role="alert"
      aria-labelledby="session-ended-title"
      mb="md"
      style={{ position: 'sticky', top: 'var(--mantine-spacing-xs)', zIndex: 20 }}
      data-testid="session-ended-banner"
    >
      <Stack gap={4}>
        <Title order={2} size="h4" id="session-ended-title">
          Session ended
        </Title>
        <Text size="sm">
          This page is no longer connected to Brevault, so your changes cannot be saved here. They stay on this page
          until you leave it: copy what you want to keep.
        </Text>
        <Text size="sm">{reopenText}</Text>
      </Stack>
    </Alert>
  );
}
