import { Alert, Button, Group, Stack, Text } from '@mantine/core';
import { IconAlertTriangle } from '@tabler/icons-react';
import type { FlashWarning } from '../../api';
import { useNavigation } from '../../shell/navigation';

/** The service's warnings about the next flash, each with the way to where it is put right. */
export function FlashWarnings({ warnings }: { warnings: readonly FlashWarning[] }) {
  const { navigate } = useNavigation();
  if (warnings.length === 0) return null;
  return (
    <Alert color="yellow" variant="light" icon={<IconAlertTriangle size={18} />} data-testid="flash-warnings">
      <Stack gap="xs">
        {warnings.map((warning) => (
          <Group
            key={`${warning.kind}:${warning.template}`}
            gap="xs"
            justify="space-between"
            wrap="nowrap"
            align="flex-start"
          >
            <Text size="sm" data-testid="flash-warning" style={{ flex: 1 }}>
              {warning.message}
            </Text>
            {warning.kind === 'edition' ? (
              <Button
                size="compact-xs"
                variant="light"
                color="yellow"
                style={{ flexShrink: 0 }}
                onClick={() => navigate('setup')}
              >
                Open Setup
              </Button>
            ) : (
              <Button
                size="compact-xs"
                variant="light"
                color="yellow"
                style={{ flexShrink: 0 }}
                onClick={() => navigate('templatecreate', { name: warning.template })}
                aria-label={`Open template ${warning.template}`}
              >
                Open template
              </Button>
            )}
          </Group>
        ))}
      </Stack>
    </Alert>
  );
}
