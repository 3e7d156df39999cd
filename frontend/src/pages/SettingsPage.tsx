import { Card, Container, Group, SegmentedControl, Stack, Text, useMantineColorScheme } from '@mantine/core';
import { IconDeviceDesktop, IconMoon, IconSun, type Icon } from '@tabler/icons-react';
import type { ColorMode } from '../theme/colorMode';
import { PageHeader } from './PageHeader';

const modes: { value: ColorMode; label: string; icon: Icon }[] = [
  { value: 'auto', label: 'System', icon: IconDeviceDesktop },
  { value: 'light', label: 'Light', icon: IconSun },
  { value: 'dark', label: 'Dark', icon: IconMoon },
];

function ThemeCard() {
  const { colorScheme, setColorScheme } = useMantineColorScheme();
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
          value={colorScheme}
          onChange={(value) => setColorScheme(value as ColorMode)}
          data={modes.map(({ value, label, icon: ModeIcon }) => ({
            value,
            label: (
              <Group gap={6} wrap="nowrap" justify="center">
                <ModeIcon size={16} />
                <span>{label}</span>
              </Group>
            ),
          }))}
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
