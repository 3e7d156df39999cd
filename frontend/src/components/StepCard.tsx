import { Badge, Card, Group, Stack, ThemeIcon, Title } from '@mantine/core';
import { IconCheck } from '@tabler/icons-react';
import type { ReactNode } from 'react';

interface Props {
  step: number;
  title: string;
  optional?: boolean;
  /** The step is finished: its number becomes a check mark. */
  done?: boolean;
  children: ReactNode;
}

/** One numbered step of a screen (Setup, Flash USB). */
export function StepCard({ step, title, optional = false, done = false, children }: Props) {
  return (
    <Card withBorder radius="lg" padding="lg" component="section" aria-label={title} data-done={done || undefined}>
      <Stack gap="md">
        <Group gap="sm" wrap="nowrap">
          <ThemeIcon size={30} radius="xl" variant={done ? 'filled' : 'light'} color={done ? 'teal' : undefined} aria-hidden>
            {done ? <IconCheck size={18} /> : step}
          </ThemeIcon>
          <Title order={2} size="h4">
            {title}
          </Title>
          {done && (
            <Badge size="sm" variant="light" color="teal">
              Done
            </Badge>
          )}
          {optional && (
            <Badge size="sm" variant="light" color="gray">
              Optional
            </Badge>
          )}
        </Group>
        {children}
      </Stack>
    </Card>
  );
}
