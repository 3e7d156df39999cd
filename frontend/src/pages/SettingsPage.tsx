import { Card, Container, Group, SegmentedControl, Stack, Text, useMantineColorScheme } from '@mantine/core';
import { IconMoon, IconSun } from '@tabler/icons-react';
import type { ColorMode } from '../theme/colorMode';
import { PageHeader } from './PageHeader';

function ThemeCard() {
  const { colorScheme, setColorScheme } = useMantineColorScheme();
  const mode: ColorMode = colorScheme === 'light' ? 'light' : 'dark';
  return (
    <Card withBorder padding="lg" radius="lg">
      <Group justify="space-between" align="center" wrap="wrap" gap="md">
        <Stack gap={2}>
          <Text fw={600}>Change Theme</Text>
          <Text size="sm" c="dimmed">
            Switch the application interface between light and dark color schemes.
          </Text>
        </Stack>
        <SegmentedControl
          aria-label="Color scheme"
          value={mode}
          onChange={(value) => setColorScheme(value as ColorMode)}
          data={[
            {
              value: 'light',
              label: (
                <Group gap={6} wrap="nowrap" justify="center">
                  <IconSun size={16} />
                  <span>Light</span>
                </Group>
              ),
            },
            {
              value: 'dark',
              label: (
                <Group gap={6} wrap="nowrap" justify="center">
                  <IconMoon size={16} />
                  <span>Dark</span>
                </Group>
              ),
            },
          ]}
        />
      </Group>
    </Card>
  );
}

export function SettingsPage() {
  return (
    <Container size="md" px={0}>
      <PageHeader title="Settings" />
      <Stack gap="md">
        <ThemeCard />
      </Stack>
    </Container>
  );
}
