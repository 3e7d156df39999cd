// What the Setup screen knows about the workspace: the prepared image, its editions, the update
// injection, and the running operations it follows through their events. Opening the screen
// (and a reconnected event stream) re-reads the operation statuses first, then the workspace.
import { useCallback, useEffect, useRef, useState } from 'react';
import {
  GetEditionSelectionStatus,
  GetExtractIsoStatus,
  GetImportedIso,
  GetIsoImportStatus,
  GetIsoInfo,
  GetMsuInjectStatus,
  GetSelectedWimIndex,
  GetWimImages,
  errorText,
  type EditionSelectionStatus,
  type ExtractIsoStatus,
  type IsoImportStatus,
  type IsoInfo,
  type MsuInjectionStatus,
  type WimImageInfo,
} from '../../api';
import { useEvent, useReconnect } from '../../hooks/useEvent';
import { useLogLines } from '../../hooks/useLogLines';
import {
  decideReentry,
  isIsoFileName,
  isPrepared,
  mergeReattached,
  normalizeIsoInfo,
  unknownIsoInfo,
  type IsoOperationKind,
  type RunningOperation,
} from './setupLogic';
import { nextSamples } from './isoJob';
import { setWorkspaceRefresh, useSetupOperations } from '../../stores/setupOperations';

export type IsoOperation = RunningOperation<IsoOperationKind>;
export type MsuOperation = RunningOperation<'msu'>;

export interface SetupWorkspace {
  /** False until the first read of the workspace is done. */
  loaded: boolean;
  /** What GetImportedIso gave: an ISO file name, "extracted" or "". */
  importedIso: string;
  info: IsoInfo;
  /** Extraction finished: the ISO file is gone and the image's build is known. */
  prepared: boolean;
  /** The file name of the ISO last imported, as the service remembers it ("" when unknown). */
  lastImportName: string;
  loadError: string | null;
  images: WimImageInfo[];
  imagesLoading: boolean;
  imagesError: string | null;
  edition: EditionSelectionStatus;
  selectedIndex: number;
  msuStatus: MsuInjectionStatus | null;
  /** Null when the injection status was read; else the service's text (possibly empty). */
  msuStatusError: string | null;
  /** The import or extraction shown in card 1, whoever started it. */
  isoOperation: IsoOperation | null;
  /** The update injection shown in card 3, whoever started it. */
  msuOperation: MsuOperation | null;
  msuLog: string[];
  reloadEdition: () => Promise<void>;
  setEdition: (edition: EditionSelectionStatus) => void;
}

const notSelected: EditionSelectionStatus = { editionSelected: false, displayName: '' };
const noneFinished = () => ({ import: false, extract: false, msu: false });

interface ReadStatuses {
  importStatus: IsoImportStatus | null;
  extractStatus: ExtractIsoStatus | null;
  msuStatus: MsuInjectionStatus | null;
  /** Null when the injection status was read; else the service's text (possibly empty). */
  msuError: string | null;
}

/** The three operation statuses, one after the other, in the order the screen re-attaches. */
async function readStatuses(): Promise<ReadStatuses> {
  const importStatus = await GetIsoImportStatus().catch(() => null);
  const extractStatus = await GetExtractIsoStatus().catch(() => null);
  try {
    return { importStatus, extractStatus, msuStatus: await GetMsuInjectStatus(), msuError: null };
  } catch (error) {
    return { importStatus, extractStatus, msuStatus: null, msuError: errorText(error, '') };
  }
}

export function useSetupWorkspace(): SetupWorkspace {
  const operations = useSetupOperations();
  const [loaded, setLoaded] = useState(false);
  const [importedIso, setImportedIso] = useState('');
  const [info, setInfo] = useState<IsoInfo>(unknownIsoInfo);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [images, setImages] = useState<WimImageInfo[]>([]);
  const [imagesLoading, setImagesLoading] = useState(false);
  const [imagesError, setImagesError] = useState<string | null>(null);
  const [edition, setEdition] = useState<EditionSelectionStatus>(notSelected);
  const [selectedIndex, setSelectedIndex] = useState(0);
  const [msuStatus, setMsuStatus] = useState<MsuInjectionStatus | null>(null);
  const [msuStatusError, setMsuStatusError] = useState<string | null>(null);
  const [attachedIso, setAttachedIso] = useState<IsoOperation | null>(null);
  const [attachedMsu, setAttachedMsu] = useState<MsuOperation | null>(null);
  const [msuLog, appendMsuLog, clearMsuLog] = useLogLines();
  const [lastImportName, setLastImportName] = useState('');

  const live = useRef(true);
  const workspaceRead = useRef(0);
  const msuRead = useRef(0);
  // The newest reads in flight: a read that a newer one overtook applies nothing, so whoever needs
  // the workspace read after a moment waits for the newest.
  const latestWorkspaceRead = useRef<Promise<void>>(Promise.resolve());
  const latestMsuRead = useRef<Promise<void>>(Promise.resolve());
  // While the statuses are being read on re-entry: which operations ended and which reported
  // progress, so an answer that is already out of date does not win.
  const finishedMeanwhile = useRef(noneFinished());
  const progressMeanwhile = useRef({ iso: false, msu: false });

  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const readMsuStatusOnce = useCallback(async () => {
    const read = ++msuRead.current;
    try {
      const status = await GetMsuInjectStatus();
      if (!live.current || read !== msuRead.current) return;
      setMsuStatus(status);
      setMsuStatusError(null);
    } catch (error) {
      if (!live.current || read !== msuRead.current) return;
      setMsuStatus(null);
      setMsuStatusError(errorText(error, ''));
    }
  }, []);

  const reloadEdition = useCallback(async () => {
    const [status, index] = await Promise.all([
      GetEditionSelectionStatus().catch(() => notSelected),
      GetSelectedWimIndex().catch(() => 0),
    ]);
    if (!live.current) return;
    setEdition(status ?? notSelected);
    setSelectedIndex(typeof index === 'number' ? index : 0);
  }, []);

  const readWorkspaceOnce = useCallback(async () => {
    const read = ++workspaceRead.current;
    const current = () => live.current && read === workspaceRead.current;
    try {
      const name = await GetImportedIso();
      if (!current()) return;
      setImportedIso(name ?? '');
      setLoadError(null);
    } catch (error) {
      if (!current()) return;
      setImportedIso('');
      setLoadError(errorText(error, 'Failed to read the ISO workspace.'));
    }
    const summary = normalizeIsoInfo(await GetIsoInfo().catch(() => unknownIsoInfo));
    if (!current()) return;
    setInfo(summary);
    if (isPrepared(summary)) {
      setImagesLoading(true);
      try {
        const list = await GetWimImages();
        if (!current()) return;
        setImages(list ?? []);
        setImagesError(null);
      } catch (error) {
        if (!current()) return;
        setImages([]);
        setImagesError(errorText(error, 'Failed to load the editions.'));
      } finally {
        if (current()) setImagesLoading(false);
      }
    } else {
      setImages([]);
      setImagesError(null);
      setImagesLoading(false);
    }
    await reloadEdition();
    if (current()) setLoaded(true);
  }, [reloadEdition]);

  const reloadWorkspace = useCallback(() => {
    const read = readWorkspaceOnce();
    latestWorkspaceRead.current = read;
    return read;
  }, [readWorkspaceOnce]);
  const readMsuStatus = useCallback(() => {
    const read = readMsuStatusOnce();
    latestMsuRead.current = read;
    return read;
  }, [readMsuStatusOnce]);

  /** Reads the workspace and the injection status and resolves once a reading from now on is shown. */
  const refreshAfterEnd = useCallback(async () => {
    await Promise.all([reloadWorkspace(), readMsuStatus()]);
    for (const latest of [latestWorkspaceRead, latestMsuRead]) {
      let awaited: Promise<void> | null = null;
      while (awaited !== latest.current) {
        awaited = latest.current;
        await awaited;
      }
    }
  }, [reloadWorkspace, readMsuStatus]);

  // This window's operations show their end only once the workspace after it is read.
  useEffect(() => {
    setWorkspaceRefresh(refreshAfterEnd);
    return () => setWorkspaceRefresh(null);
  }, [refreshAfterEnd]);

  const applyReentry = useCallback(
    (statuses: ReadStatuses) => {
      if (!live.current) return;
      setLastImportName(statuses.importStatus?.fileName ?? '');
      if (statuses.msuError === null) {
        setMsuStatus(statuses.msuStatus);
        setMsuStatusError(null);
      } else {
        setMsuStatus(null);
        setMsuStatusError(statuses.msuError);
      }
      const decision = decideReentry({ ...statuses, finishedMeanwhile: finishedMeanwhile.current });
      const sawIso = progressMeanwhile.current.iso;
      const sawMsu = progressMeanwhile.current.msu;
      setAttachedIso((current) => mergeReattached(current, decision.iso, sawIso));
      setAttachedMsu((current) => mergeReattached(current, decision.msu, sawMsu));
      void reloadWorkspace();
    },
    [reloadWorkspace],
  );

  const reenter = useCallback(() => {
    finishedMeanwhile.current = noneFinished();
    progressMeanwhile.current = { iso: false, msu: false };
    void readStatuses().then(applyReentry);
  }, [applyReentry]);
  useEffect(reenter, [reenter]);
  useReconnect(reenter);

  // A deletion succeeded: nothing of the old image may stay on screen.
  const resetCount = useRef(operations.resetCount);
  useEffect(() => {
    if (operations.resetCount === resetCount.current) return;
    resetCount.current = operations.resetCount;
    clearMsuLog();
    setAttachedMsu(null);
    setEdition(notSelected);
    setSelectedIndex(0);
    setImages([]);
    setInfo(unknownIsoInfo);
  }, [operations.resetCount, clearMsuLog]);

  const extractName = () => (operations.stage === 'extracting' ? operations.fileName : '') || attachedIso?.fileName || '';

  useEvent('import-iso:progress', (payload) => {
    progressMeanwhile.current.iso = true;
    const now = Date.now();
    setAttachedIso((current) => ({
      kind: 'import',
      fileName: payload.filename || current?.fileName || '',
      percent: current?.kind === 'import' ? Math.max(current.percent, payload.percent) : payload.percent,
      bytesCopied: payload.bytesCopied,
      totalBytes: payload.totalBytes,
      ...nextSamples(current, 'import', payload.bytesCopied ?? 0, now),
    }));
  });
  // An operation another window started ends on screen only once the workspace after it is read.
  useEvent('import-iso:finished', () => {
    finishedMeanwhile.current.import = true;
    void refreshAfterEnd().then(() => {
      if (live.current) setAttachedIso((current) => (current?.kind === 'import' ? null : current));
    });
  });
  useEvent('extract-iso:progress', (payload) => {
    progressMeanwhile.current.iso = true;
    const name = extractName() || (importedIso.toLowerCase().endsWith('.iso') ? importedIso : '');
    const now = Date.now();
    setAttachedIso((current) => ({
      kind: 'extract',
      fileName: current?.kind === 'extract' && current.fileName ? current.fileName : name,
      percent: current?.kind === 'extract' ? Math.max(current.percent, payload.percent) : payload.percent,
      ...nextSamples(current, 'extract', payload.percent, now),
    }));
  });
  useEvent('extract-iso:finished', () => {
    finishedMeanwhile.current.extract = true;
    void refreshAfterEnd().then(() => {
      if (live.current) setAttachedIso((current) => (current?.kind === 'extract' ? null : current));
    });
  });

  useEvent('msu-inject:started', (payload) => {
    progressMeanwhile.current.msu = true;
    clearMsuLog();
    setAttachedMsu({ kind: 'msu', fileName: payload.filename ?? '', percent: 0 });
  });
  useEvent('msu-inject:log', (payload) => {
    if (typeof payload.line === 'string') appendMsuLog(payload.line);
  });
  useEvent('msu-inject:progress', (payload) => {
    progressMeanwhile.current.msu = true;
    setAttachedMsu((current) => ({
      kind: 'msu',
      fileName: current?.fileName ?? '',
      percent: Math.max(current?.percent ?? 0, payload.percent),
    }));
  });
  useEvent('msu-inject:finished', () => {
    finishedMeanwhile.current.msu = true;
    void refreshAfterEnd().then(() => {
      if (live.current) setAttachedMsu(null);
    });
  });

  useEvent('wim-image:selected', () => {
    void reloadEdition();
    void GetIsoInfo()
      .then((summary) => {
        if (live.current) setInfo(normalizeIsoInfo(summary));
      })
      .catch(() => {});
  });

  // This window's own chain is shown as it knows it, even before its first event.
  let isoOperation: IsoOperation | null = attachedIso;
  if (operations.stage === 'importing' || operations.stage === 'extracting') {
    isoOperation = {
      kind: operations.stage === 'importing' ? 'import' : 'extract',
      fileName: operations.fileName,
      percent: operations.percent,
      bytesCopied: operations.bytesCopied,
      totalBytes: operations.totalBytes,
      first: operations.first,
      latest: operations.latest,
    };
  }

  let msuOperation: MsuOperation | null = attachedMsu;
  if (operations.msuRunning && !msuOperation) {
    msuOperation = { kind: 'msu', fileName: operations.msuFileName, percent: 0 };
  } else if (msuOperation && !msuOperation.fileName && operations.msuRunning) {
    msuOperation = { ...msuOperation, fileName: operations.msuFileName };
  }

  return {
    loaded,
    importedIso,
    info,
    // An ISO file still in the workspace means its extraction never finished, whatever the
    // image summary says.
    prepared: isPrepared(info) && !isIsoFileName(importedIso),
    lastImportName: [operations.fileName, lastImportName].find(isIsoFileName) ?? '',
    loadError,
    images,
    imagesLoading,
    imagesError,
    edition,
    selectedIndex,
    msuStatus,
    msuStatusError,
    isoOperation,
    msuOperation,
    msuLog,
    reloadEdition,
    setEdition,
  };
}
