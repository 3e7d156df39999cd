// What the Flash screen needs to know about the rest of the program: whether the Windows image
// is prepared (as Setup decides it) and whether an update injection is running.
import { useCallback, useEffect, useRef, useState } from 'react';
import { GetImportedIso, GetIsoInfo, GetMsuInjectStatus } from '../../api';
import { useEvent, useReconnect } from '../../hooks/useEvent';
import { isIsoFileName, isPrepared, normalizeIsoInfo } from '../setup/setupLogic';
import { useSetupOperations } from '../../stores/setupOperations';

export interface FlashPrerequisites {
  /** Null until the workspace was read. */
  prepared: boolean | null;
  msuRunning: boolean;
}

/** `onInjectionStarted` runs when an injection is seen to start (to close the wipe question). */
export function useFlashPrerequisites(onInjectionStarted: () => void): FlashPrerequisites {
  const [prepared, setPrepared] = useState<boolean | null>(null);
  const [injecting, setInjecting] = useState(false);
  const ownInjection = useSetupOperations().msuRunning;
  const live = useRef(true);
  const workspaceRead = useRef(0);
  // Bumped by every injection event: a status read that started before one is out of date.
  const injectionEvents = useRef(0);
  const started = useRef(onInjectionStarted);
  useEffect(() => {
    started.current = onInjectionStarted;
  });

  const readWorkspace = useCallback(async () => {
    const current = ++workspaceRead.current;
    const [importedIso, info] = await Promise.all([
      GetImportedIso().catch(() => ''),
      GetIsoInfo().catch(() => null),
    ]);
    if (!live.current || current !== workspaceRead.current) return;
    // An ISO file still waiting in the workspace was never extracted, whatever the summary says.
    setPrepared(isPrepared(normalizeIsoInfo(info)) && !isIsoFileName(importedIso ?? ''));
  }, []);

  const readInjection = useCallback(async () => {
    const seen = injectionEvents.current;
    const status = await GetMsuInjectStatus().catch(() => null);
    if (!live.current || seen !== injectionEvents.current || !status) return;
    setInjecting(status.inProgress === true);
    if (status.inProgress) started.current();
  }, []);

  const readAll = useCallback(() => {
    void readWorkspace();
    void readInjection();
  }, [readWorkspace, readInjection]);

  useEffect(() => {
    live.current = true;
    readAll();
    return () => {
      live.current = false;
    };
  }, [readAll]);
  useReconnect(readAll);

  useEvent('msu-inject:started', () => {
    injectionEvents.current += 1;
    setInjecting(true);
    started.current();
  });
  useEvent('msu-inject:finished', () => {
    injectionEvents.current += 1;
    setInjecting(false);
  });
  useEvent('extract-iso:finished', () => void readWorkspace());
  useEvent('wim-image:selected', () => void readWorkspace());

  return { prepared, msuRunning: injecting || ownInjection };
}
