import { useEffect, useState } from 'react';
import { GetChangelogUrl } from '../../api';

// The address is fixed when the program is built: read once per window.
let known: string | null = null;

/** The changelog page's address; empty until read, or when it cannot be read or the build has none. */
export function useChangelogUrl(): string {
  const [url, setUrl] = useState(known ?? '');
  useEffect(() => {
    if (known !== null) return;
    let live = true;
    GetChangelogUrl()
      .then((value) => {
        known = /^https?:\/\//.test(value ?? '') ? value : '';
        if (live) setUrl(known);
      })
      .catch(() => {});
    return () => {
      live = false;
    };
  }, []);
  return url;
}
