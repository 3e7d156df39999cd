// The long Setup operations this window starts. They live outside the screen so that leaving
// the page does not cut a chain short (an import still goes on to its extraction) and so that
// the screen, opened again, finds out what this window is doing and what failed meanwhile.
import {
  CancelExtractIso,
  CancelImportIso,
  DeleteIso,
  ExtractIso,
  ImportIso,
  InjectMsu,
  SelectWimImage,
  errorText,
  subscribe,
} from '../api';
import { appendLogLines } from '../components/logLines';
import { nextSamples, type ProgressSample } from '../pages/setup/isoJob';
import { baseName, cancelledTexts, fallbacks, type IsoOperationKind } from '../pages/setup/setupLogic';
import { createStore, useStore } from './createStore';

export type IsoStage = 'idle' | 'importing' | 'extracting' | 'deleting';

export interface SetupOperations {
  stage: IsoStage;
  /** The ISO being imported or extracted. */
  fileName: string;
  /** The percent the service last reported for the current step. */
  percent: number;
  /** Import only: bytes copied and the ISO's size. */
  bytesCopied: number;
  totalBytes: number;
  /** The step's first and latest progress reports, for speed and time left. */
  first?: ProgressSample;
  latest?: ProgressSample;
  /** The ISO whose workspace the last successful deletion removed, until the next operation. */
  deletedName: string | null;
  /** The text of the last failed ISO operation, until the user dismisses it. */
  isoError: string | null;
  /** Which step that was. */
  isoErrorStep: 'import' | 'extract' | 'delete' | null;
  /** Lines of the deletion in progress or of the last failed one. */
  deleteLog: string[];
  /** The user asked this window's import or extraction to stop; no further step starts. */
  cancelRequested: boolean;
  /** The step the user's cancel stopped, and its ISO, until the next operation or a dismissal. */
  cancelled: { step: IsoOperationKind; fileName: string } | null;
  msuRunning: boolean;
  /** An edition export this window started is running. */
  selecting: boolean;
  /** That export: the edition's name, the percent wimlib reported, its first and latest reports. */
  selectLabel: string;
  selectPercent: number;
  selectFirst?: ProgressSample;
  selectLatest?: ProgressSample;
  /** The update package being injected by this window. */
  msuFileName: string;
  msuError: string | null;
  /** Grows each time an operation of this window ends, so the screen reads the workspace again. */
  endedCount: number;
  /** Grows with each successful deletion: every card goes back to its empty state. */
  resetCount: number;
}

const initial: SetupOperations = {
  stage: 'idle',
  fileName: '',
  percent: 0,
  bytesCopied: 0,
  totalBytes: 0,
  deletedName: null,
  isoError: null,
  isoErrorStep: null,
  deleteLog: [],
  cancelRequested: false,
  cancelled: null,
  msuRunning: false,
  selecting: false,
  selectLabel: '',
  selectPercent: 0,
  msuFileName: '',
  msuError: null,
  endedCount: 0,
  resetCount: 0,
};

/** What the last ISO step left on screen, cleared when the next one starts. */
const noIsoOutcome = {
  isoError: null,
  isoErrorStep: null,
  deleteLog: [],
  deletedName: null,
  cancelRequested: false,
  cancelled: null,
} satisfies Partial<SetupOperations>;

const store = createStore(initial);
const update = store.update;

function ended(change: Partial<SetupOperations>): void {
  update({ ...change, endedCount: store.get().endedCount + 1 });
}

export const getSetupOperations = (): SetupOperations => store.get();

export const useSetupOperations = (): SetupOperations => useStore(store);

/** Back to nothing running (tests). */
export function resetSetupOperations(): void {
  store.reset();
  workspaceRefresh = null;
}

// The open Setup screen reads the workspace through this before an operation is shown as ended:
// between the operation's end and the new reading no card may show the state from before.
let workspaceRefresh: (() => Promise<void>) | null = null;

/** Set by the Setup screen while it is open; null when it closes. */
export function setWorkspaceRefresh(refresh: (() => Promise<void>) | null): void {
  workspaceRefresh = refresh;
}

async function refreshWorkspace(): Promise<void> {
  try {
    await workspaceRefresh?.();
  } catch {
    // The screen shows its own read failures; the operation's outcome stands.
  }
}

/** True when `error` is the answer of a step the user cancelled. */
function wasCancelled(step: IsoOperationKind, error: unknown): boolean {
  return errorText(error, '') === cancelledTexts[step];
}

/** Follows the percent of the running step; returns the unsubscribe call. */
function followPercent(event: 'import-iso:progress' | 'extract-iso:progress'): () => void {
  const kind = event === 'import-iso:progress' ? 'import' : 'extract';
  return subscribe(event, (payload: { percent?: unknown; bytesCopied?: unknown; totalBytes?: unknown }) => {
    const percent = typeof payload?.percent === 'number' ? payload.percent : 0;
    const current = store.get();
    const bytesCopied = typeof payload?.bytesCopied === 'number' ? payload.bytesCopied : current.bytesCopied;
    const totalBytes = typeof payload?.totalBytes === 'number' ? payload.totalBytes : current.totalBytes;
    const amount = kind === 'import' ? bytesCopied : percent;
    const samples = nextSamples(current.first ? { kind, first: current.first } : null, kind, amount, Date.now());
    update({ percent: Math.max(current.percent, percent), bytesCopied, totalBytes, ...samples });
  });
}

async function extract(fileName: string): Promise<boolean> {
  update({ stage: 'extracting', fileName, percent: 0, first: undefined, latest: undefined });
  const unsubscribe = followPercent('extract-iso:progress');
  try {
    await ExtractIso(fileName);
    await refreshWorkspace();
    ended({ stage: 'idle' });
    return true;
  } catch (error) {
    await refreshWorkspace();
    if (wasCancelled('extract', error)) {
      ended({ stage: 'idle', cancelled: { step: 'extract', fileName } });
    } else {
      ended({ stage: 'idle', isoError: errorText(error, fallbacks.extractIso), isoErrorStep: 'extract' });
    }
    return false;
  } finally {
    unsubscribe();
  }
}

/** Imports the ISO at `sourcePath` and extracts it at once. Resolves false when either step failed. */
export async function importAndExtract(sourcePath: string): Promise<boolean> {
  if (store.get().stage !== 'idle') return false;
  update({
    stage: 'importing',
    fileName: baseName(sourcePath),
    percent: 0,
    bytesCopied: 0,
    totalBytes: 0,
    first: undefined,
    latest: undefined,
    ...noIsoOutcome,
  });
  const unsubscribe = followPercent('import-iso:progress');
  let imported: string;
  try {
    imported = await ImportIso(sourcePath);
  } catch (error) {
    await refreshWorkspace();
    if (wasCancelled('import', error)) {
      ended({ stage: 'idle', cancelled: { step: 'import', fileName: baseName(sourcePath) } });
    } else {
      ended({ stage: 'idle', isoError: errorText(error, fallbacks.importIso), isoErrorStep: 'import' });
    }
    return false;
  } finally {
    unsubscribe();
  }
  if (store.get().cancelRequested) {
    // The cancel came as the copy completed: the ISO stays imported, unextracted.
    await refreshWorkspace();
    ended({ stage: 'idle' });
    return false;
  }
  return extract(imported || baseName(sourcePath));
}

/** Extracts an ISO that was imported but never extracted (its window went away meanwhile). */
export async function extractImported(fileName: string): Promise<boolean> {
  if (store.get().stage !== 'idle') return false;
  update(noIsoOutcome);
  return extract(fileName);
}

/**
 * Asks the running import or extraction to stop, whichever window started it. This window's own
 * chain starts no further step afterwards. Resolves false when there was nothing left to stop.
 */
export async function cancelIsoStep(step: IsoOperationKind): Promise<boolean> {
  if (store.get().stage === (step === 'import' ? 'importing' : 'extracting')) update({ cancelRequested: true });
  return step === 'import' ? CancelImportIso() : CancelExtractIso();
}

export function dismissCancelled(): void {
  update({ cancelled: null });
}

/**
 * Deletes the workspace, collecting its log lines; they stay for the user to read afterwards.
 * `label` names the ISO in the outcome.
 */
export async function deleteWorkspace(fileName: string, label = fileName): Promise<boolean> {
  if (store.get().stage !== 'idle') return false;
  update({ stage: 'deleting', fileName, isoError: null, deleteLog: [], deletedName: null, cancelled: null });
  const unsubscribe = subscribe('delete-iso:log', (payload) => {
    if (typeof payload?.line === 'string') update({ deleteLog: appendLogLines(store.get().deleteLog, [payload.line]) });
  });
  try {
    await DeleteIso(fileName);
    await refreshWorkspace();
    ended({ stage: 'idle', msuError: null, deletedName: label, resetCount: store.get().resetCount + 1 });
    return true;
  } catch (error) {
    await refreshWorkspace();
    ended({ stage: 'idle', isoError: errorText(error, fallbacks.deleteIso), isoErrorStep: 'delete' });
    return false;
  } finally {
    unsubscribe();
  }
}

/** Injects the update package at `path`. Its progress and output arrive as events. */
export async function injectUpdate(path: string): Promise<boolean> {
  if (store.get().msuRunning) return false;
  update({ msuRunning: true, msuFileName: baseName(path), msuError: null });
  try {
    await InjectMsu(path);
    await refreshWorkspace();
    ended({ msuRunning: false });
    return true;
  } catch (error) {
    await refreshWorkspace();
    // The service's own text, e.g. that DISM is missing on this machine.
    ended({ msuRunning: false, msuError: errorText(error, 'Failed to inject the update.') });
    return false;
  }
}

/**
 * Makes edition `index` (called `label`) the image's edition, following wimlib's percent; a
 * refusal or failure is thrown to the caller.
 */
export async function selectEdition(index: number, label = ''): Promise<void> {
  update({ selecting: true, selectLabel: label, selectPercent: 0, selectFirst: undefined, selectLatest: undefined });
  const unsubscribe = subscribe('wim-image:progress', (payload: { index?: unknown; percent?: unknown }) => {
    if (payload?.index !== index || typeof payload.percent !== 'number') return;
    const sample = { atMs: Date.now(), amount: payload.percent };
    const current = store.get();
    update({
      selectPercent: Math.max(current.selectPercent, payload.percent),
      selectFirst: current.selectFirst ?? sample,
      selectLatest: sample,
    });
  });
  try {
    await SelectWimImage(index);
  } finally {
    unsubscribe();
    // Either way install.wim changed or may have: the screen reads the workspace again.
    await refreshWorkspace();
    ended({ selecting: false });
  }
}

export function dismissIsoError(): void {
  update({ isoError: null, isoErrorStep: null });
}

/** Clears the left-over workspace of a failed preparation, then imports the ISO at `sourcePath`. */
export async function replaceAndImport(leftOverName: string, sourcePath: string): Promise<boolean> {
  if (!(await deleteWorkspace(leftOverName))) return false;
  update({ deleteLog: [], deletedName: null });
  return importAndExtract(sourcePath);
}

export function dismissDeleted(): void {
  update({ deletedName: null, deleteLog: [] });
}

export function dismissMsuError(): void {
  update({ msuError: null });
}
