// What the service warns about a flash of the chosen templates (no edition chosen, a template the
// deployment engine refuses). Read again when the choice, the edition or the connection changes.
import { useCallback, useEffect, useRef, useState } from 'react';
import { GetFlashWarnings, type FlashWarning } from '../../api';
import { useEvent, useReconnect } from '../../hooks/useEvent';

export interface FlashWarnings {
  warnings: FlashWarning[];
  /** Reads them again (before the wipe is asked about). */
  refresh: () => void;
}

export function useFlashWarnings(templateNames: readonly string[]): FlashWarnings {
  const [warnings, setWarnings] = useState<FlashWarning[]>([]);
  const read = useRef(0);
  const names = useRef(templateNames);
  useEffect(() => {
    names.current = templateNames;
  });
  const key = templateNames.join('\n');

  const refresh = useCallback(() => {
    const current = ++read.current;
    GetFlashWarnings([...names.current])
      .then((list) => {
        if (current === read.current) setWarnings(list ?? []);
      })
      // Advice only: without an answer there is nothing to add.
      .catch(() => {
        if (current === read.current) setWarnings([]);
      });
  }, []);

  useEffect(() => {
    refresh();
  }, [key, refresh]);
  useEffect(
    () => () => {
      read.current += 1;
    },
    [],
  );
  useReconnect(refresh);
  useEvent('wim-image:selected', refresh);
  useEvent('extract-iso:finished', refresh);

  return { warnings, refresh };
}
