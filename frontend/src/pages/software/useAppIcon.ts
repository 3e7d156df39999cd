import { useEffect, useState } from 'react';
import { GetAppIcon } from '../../api';

// One request per package and home page while the screen lives; the service caches for longer.
const asked = new Map<string, Promise<string>>();

function iconFor(packageId: string, siteUrl: string): Promise<string> {
  const key = `${packageId}\n${siteUrl}`;
  let icon = asked.get(key);
  if (!icon) {
    icon = GetAppIcon(packageId, siteUrl).then((url) => url ?? '');
    icon.catch(() => asked.delete(key));
    asked.set(key, icon);
  }
  return icon;
}

/**
 * The package's icon as a data URL, or null while there is none. Without a home page nothing is
 * asked: the service would remember "no icon" for the package, also once its home page is known.
 */
export function useAppIcon(packageId: string, siteUrl: string | undefined): string | null {
  const site = siteUrl?.trim() ?? '';
  const key = `${packageId}\n${site}`;
  const [icon, setIcon] = useState<{ key: string; url: string } | null>(null);

  useEffect(() => {
    if (!packageId || !site) return undefined;
    let live = true;
    iconFor(packageId, site)
      .then((url) => {
        if (live) setIcon({ key, url });
      })
      .catch(() => {});
    return () => {
      live = false;
    };
  }, [packageId, site, key]);

  return icon && icon.key === key && icon.url.startsWith('data:image/') ? icon.url : null;
}
