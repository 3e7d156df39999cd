import { Badge, Card, Group, Stack, ThemeIcon, Title } from '@mantine/core';
import type { ReactNode } from 'react';

interface Props {
  step: number;
  title: string;
  optional?: boolean;
  children: ReactNode;
}

/** One numbered step of the Setup screen. */
export function StepCard({ step, title, optional = false, children }: Props) {
  return (
    <Card withBorder radius="lg" padding="lg" component="section" aria-label={title}>
      <Stack gap="md">
        <Group gap="sm" wrap="nowrap">
          <ThemeIcon size={30} radius="xl" variant="light" aria-hidden>
            {step}
          </ThemeIcon>
          <Title order={3} size="h4">
            {title}
          </Title>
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
