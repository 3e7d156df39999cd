import { Card, Group, SegmentedControl, Stack, Text, Title, useMantineColorScheme } from '@mantine/core';
import { IconDeviceDesktop, IconMoon, IconSun, type Icon } from '@tabler/icons-react';
import type { ColorMode } from '../../theme/colorMode';

const modes: { value: ColorMode; label: string; icon: Icon }[] = [
  { value: 'auto', label: 'System', icon: IconDeviceDesktop },
  { value: 'light', label: 'Light', icon: IconSun },
  { value: 'dark', label: 'Dark', icon: IconMoon },
];

/** The colour mode, kept by the front end itself (see theme/colorMode). */
export function ThemeCard() {
  const { colorScheme, setColorScheme } = useMantineColorScheme();
  return (
    <Card withBorder padding="lg" radius="lg" component="section" aria-labelledby="settings-theme-title">
      <Group justify="space-between" align="center" wrap="wrap" gap="md">
        <Stack gap={2}>
          <Title order={2} size="h4" id="settings-theme-title">
            Change Theme
          </Title>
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
