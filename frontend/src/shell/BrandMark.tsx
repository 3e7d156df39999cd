import { Group, Stack, Text } from '@mantine/core';
import { useId } from 'react';

/** The product mark: a rounded "B" tile. */
export function BrandLogo({ size = 36 }: { size?: number }) {
  // Each copy needs its own gradient id: a hidden copy would otherwise take the gradient along.
  const gradientId = `brevault-logo-${useId().replace(/:/g, '')}`;
  return (
    <svg width={size} height={size} viewBox="0 0 64 64" role="img" aria-label="Brevault logo">
      <defs>
        <linearGradient id={gradientId} x1="0" y1="0" x2="1" y2="1">
          <stop offset="0" stopColor="#4f8cff" />
          <stop offset="1" stopColor="#7b4dff" />
        </linearGradient>
      </defs>
      <rect width="64" height="64" rx="14" fill={`url(#${gradientId})`} />
      <path
        d="M20 16h16a10 10 0 0 1 3.6 19.3A10.5 10.5 0 0 1 36.5 48H20z"
        fill="none"
        stroke="#fff"
        strokeWidth="5"
        strokeLinejoin="round"
      />
      <path d="M20 32h14" stroke="#fff" strokeWidth="5" />
    </svg>
  );
}

export function BrandMark() {
  return (
    <Group gap="sm" wrap="nowrap">
      <BrandLogo />
      <Stack gap={0}>
        <Text fw={700} size="lg" lh={1.2}>
          Brevault
        </Text>
        <Text size="xs" c="dimmed" lh={1.2}>
          Deploy Wizard
        </Text>
      </Stack>
    </Group>
  );
}
