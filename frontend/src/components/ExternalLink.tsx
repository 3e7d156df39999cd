import { Anchor, type AnchorProps } from '@mantine/core';
import { useEffect, useState, type ReactNode } from 'react';
import { GetShellInfo, OpenURL } from '../api';
import { showAddressToCopy } from './CopyFallback';

let inWindow: boolean | null = null;

/** True inside the program's own window (it has native dialogs); false in a browser tab. */
export function useInProgramWindow(): boolean {
  const [value, setValue] = useState(inWindow ?? false);
  useEffect(() => {
    if (inWindow !== null) return;
    let live = true;
    GetShellInfo()
      .then((info) => {
        inWindow = info.nativeDialogs;
        if (live) setValue(inWindow);
      })
      .catch(() => {});
    return () => {
      live = false;
    };
  }, []);
  return value;
}

/** Asks the desktop to open `url`; when it cannot, shows the address to copy. */
export function openExternal(url: string): void {
  OpenURL(url).catch(() => showAddressToCopy(url));
}

/**
 * A link out of the program. In a browser tab it is an ordinary link; in the program's window
 * the system browser opens it, and a failure shows the address to copy.
 */
export function ExternalLink({ href, children, ...rest }: AnchorProps & { href: string; children: ReactNode }) {
  const programWindow = useInProgramWindow();
  if (!programWindow) {
    return (
      <Anchor href={href} target="_blank" rel="noopener noreferrer" {...rest}>
        {children}
      </Anchor>
    );
  }
  return (
    <Anchor
      href={href}
      {...rest}
      onClick={(event) => {
        event.preventDefault();
        openExternal(href);
      }}
    >
      {children}
    </Anchor>
  );
}
