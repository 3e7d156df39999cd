import { ThemeIcon } from '@mantine/core';
import { IconPackage } from '@tabler/icons-react';
import { useAppIcon } from './useAppIcon';

/** The package's icon, or a neutral package symbol while there is none. */
export function AppIcon({ packageId, siteUrl, size = 40 }: { packageId: string; siteUrl?: string; size?: number }) {
  const icon = useAppIcon(packageId, siteUrl);
  if (icon) {
    return (
      <img
        src={icon}
        alt=""
        width={size}
        height={size}
        data-testid="app-icon"
        style={{ objectFit: 'contain', borderRadius: 'var(--mantine-radius-sm)', flexShrink: 0 }}
      />
    );
  }
  return (
    <ThemeIcon size={size} radius="sm" variant="light" color="gray" aria-hidden data-testid="app-icon-placeholder">
      <IconPackage size={Math.round(size * 0.6)} stroke={1.5} />
    </ThemeIcon>
  );
}
