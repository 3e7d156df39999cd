// The long Setup operations this window starts. They live outside the screen so that leaving
// the page does not cut a chain short (an import still goes on to its extraction) and so that
// the screen, opened again, finds out what this window is doing and what failed meanwhile.
import { useSyncExternalStore } from 'react';
import { DeleteIso, ExtractIso, ImportIso, InjectMsu, errorText, subscribe } from '../../api';
import { appendLogLines } from '../../components/logLines';
import { baseName, fallbacks } from './setupLogic';

export type IsoStage = 'idle' | 'importing' | 'extracting' | 'deleting';

export interface SetupOperations {
  stage: IsoStage;
  /** The ISO being imported or extracted. */
  fileName: string;
  /** The percent the service last reported for the current step. */
  percent: number;
  /** The text of the last failed ISO operation, until the user dismisses it. */
  isoError: string | null;
  /** Lines of the deletion in progress or of the last failed one. */
  deleteLog: string[];
  msuRunning: boolean;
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
  isoError: null,
  deleteLog: [],
  msuRunning: false,
  msuFileName: '',
  msuError: null,
  endedCount: 0,
  resetCount: 0,
};

let state = initial;
const listeners = new Set<() => void>();

function update(change: Partial<SetupOperations>): void {
  state = { ...state, ...change };
  listeners.forEach((listener) => listener());
}

function ended(change: Partial<SetupOperations>): void {
  update({ ...change, endedCount: state.endedCount + 1 });
}

export function getSetupOperations(): SetupOperations {
  return state;
}

export function useSetupOperations(): SetupOperations {
  return useSyncExternalStore(
    (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    getSetupOperations,
    getSetupOperations,
  );
}

/** Back to nothing running (tests). */
export function resetSetupOperations(): void {
  state = initial;
  listeners.forEach((listener) => listener());
}

/** Follows the percent of the running step; returns the unsubscribe call. */
function followPercent(event: 'import-iso:progress' | 'extract-iso:progress'): () => void {
  return subscribe(event, (payload) => {
    const percent = typeof payload?.percent === 'number' ? payload.percent : 0;
    if (percent > state.percent) update({ percent });
  });
}

async function extract(fileName: string): Promise<boolean> {
  update({ stage: 'extracting', fileName, percent: 0 });
  const unsubscribe = followPercent('extract-iso:progress');
  try {
    await ExtractIso(fileName);
    ended({ stage: 'idle' });
    return true;
  } catch (error) {
    ended({ stage: 'idle', isoError: errorText(error, fallbacks.extractIso) });
    return false;
  } finally {
    unsubscribe();
  }
}

/** Imports the ISO at `sourcePath` and extracts it at once. Resolves false when either step failed. */
export async function importAndExtract(sourcePath: string): Promise<boolean> {
  if (state.stage !== 'idle') return false;
  update({ stage: 'importing', fileName: baseName(sourcePath), percent: 0, isoError: null, deleteLog: [] });
  const unsubscribe = followPercent('import-iso:progress');
  let imported: string;
  try {
    imported = await ImportIso(sourcePath);
  } catch (error) {
    ended({ stage: 'idle', isoError: errorText(error, fallbacks.importIso) });
    return false;
  } finally {
    unsubscribe();
  }
  return extract(imported || baseName(sourcePath));
}

/** Extracts an ISO that was imported but never extracted (its window went away meanwhile). */
export async function extractImported(fileName: string): Promise<boolean> {
  if (state.stage !== 'idle') return false;
  update({ isoError: null, deleteLog: [] });
  return extract(fileName);
}

/**
 * Deletes the workspace, collecting its log lines. On success the log is dropped with the rest
 * of the image; after a failure it stays for the user to read.
 */
export async function deleteWorkspace(fileName: string): Promise<boolean> {
  if (state.stage !== 'idle') return false;
  update({ stage: 'deleting', fileName, isoError: null, deleteLog: [] });
  const unsubscribe = subscribe('delete-iso:log', (payload) => {
    if (typeof payload?.line === 'string') update({ deleteLog: appendLogLines(state.deleteLog, [payload.line]) });
  });
  try {
    await DeleteIso(fileName);
    ended({ stage: 'idle', deleteLog: [], msuError: null, resetCount: state.resetCount + 1 });
    return true;
  } catch (error) {
    ended({ stage: 'idle', isoError: errorText(error, fallbacks.deleteIso) });
    return false;
  } finally {
    unsubscribe();
  }
}

/** Injects the update package at `path`. Its progress and output arrive as events. */
export async function injectUpdate(path: string): Promise<boolean> {
  if (state.msuRunning) return false;
  update({ msuRunning: true, msuFileName: baseName(path), msuError: null });
  try {
    await InjectMsu(path);
    ended({ msuRunning: false });
    return true;
  } catch (error) {
    // The service's own text, e.g. that DISM is missing on this machine.
    ended({ msuRunning: false, msuError: errorText(error, 'Failed to inject the update.') });
    return false;
  }
}

export function dismissIsoError(): void {
  update({ isoError: null });
}

export function dismissMsuError(): void {
  update({ msuError: null });
}
