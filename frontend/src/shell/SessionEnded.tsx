import { Center, Paper, Stack, Text, Title } from '@mantine/core';
import { useSyncExternalStore } from 'react';
import { isSessionEnded, onSessionEnded } from '../api';
import { BrandLogo } from './BrandMark';

export function useSessionEnded(): boolean {
  return useSyncExternalStore(onSessionEnded, isSessionEnded, isSessionEnded);
}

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
            Start Brevault again (or open the address it prints) to get a new session.
          </Text>
        </Stack>
      </Paper>
    </Center>
  );
}
