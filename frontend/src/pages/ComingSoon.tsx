import { Card, Container, Group, Stack, Text, ThemeIcon } from '@mantine/core';
import { IconHourglassHigh } from '@tabler/icons-react';
import { PageHeader } from './PageHeader';

/** Placeholder for a screen that is not built yet. */
export function ComingSoon({ title }: { title: string }) {
  return (
    <Container size="md" px={0}>
      <PageHeader title={title} />
      <Card withBorder padding="xl" radius="lg" data-testid="coming-soon">
        <Group gap="md" wrap="nowrap">
          <ThemeIcon size={44} radius="md" variant="light">
            <IconHourglassHigh size={24} stroke={1.6} />
          </ThemeIcon>
          <Stack gap={2}>
            <Text fw={600}>Coming soon</Text>
            <Text c="dimmed" size="sm">
              This screen is not available in this build yet.
            </Text>
          </Stack>
        </Group>
      </Card>
    </Container>
  );
}
