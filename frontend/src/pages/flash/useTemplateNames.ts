// The template names the Flash screen offers, and the ones chosen. Each reload drops chosen
// names that no longer exist (a template deleted or renamed elsewhere).
import { useCallback, useEffect, useRef, useState } from 'react';
import { ListTemplates } from '../../api';
import { useReconnect } from '../../hooks/useEvent';
import { keepExistingTemplates } from './flashLogic';

export interface TemplateNames {
  /** Null while the first list loads. */
  names: string[] | null;
  failed: boolean;
  chosen: string[];
  choose: (names: string[]) => void;
  reload: () => void;
}

export function useTemplateNames(initialChoice: string[]): TemplateNames {
  const [names, setNames] = useState<string[] | null>(null);
  const [failed, setFailed] = useState(false);
  const [chosen, setChosen] = useState<string[]>(initialChoice);
  const read = useRef(0);

  const reload = useCallback(() => {
    const current = ++read.current;
    ListTemplates()
      .then((list) => {
        if (current !== read.current) return;
        const listed = (list ?? []).map((info) => info.Name);
        setNames(listed);
        setFailed(false);
        setChosen((previous) => keepExistingTemplates(previous, listed));
      })
      .catch(() => {
        if (current !== read.current) return;
        setNames((previous) => previous ?? []);
        setFailed(true);
      });
  }, []);

  useEffect(() => {
    reload();
    return () => {
      read.current += 1;
    };
  }, [reload]);
  useReconnect(reload);

  return { names, failed, chosen, choose: setChosen, reload };
}
