// The USB flash this window started. It lives outside the Flash screen so that leaving the page
// does not lose the running flash: opened again, the screen shows where it stands, and the
// library screens stay read-only until it ends.
import { useSyncExternalStore } from 'react';
import { FlashUSB, errorText, subscribe, type FlashProgress, type USBDriveInfo } from '../api';
import { clampPercent } from '../hooks/progressSmoothing';
import { setFlashInProgress } from './flashInProgress';

export type FlashPhase = 'idle' | 'running' | 'complete' | 'failed';

export interface FlashRun {
  phase: FlashPhase;
  /** The drive and templates of the current or last flash. */
  drive: USBDriveInfo | null;
  templateNames: string[];
  /** The latest report; the stage is "" until the first one arrives. */
  stage: string;
  percent: number;
  message: string;
  /** Known only while a copy runs. */
  bytesPerSecond: number | null;
  etaSeconds: number | null;
  /** The service's text when the flash failed. */
  error: string;
}

export const flashFailedFallback = 'Failed to flash the USB drive.';

const initial: FlashRun = {
  phase: 'idle',
  drive: null,
  templateNames: [],
  stage: '',
  percent: 0,
  message: '',
  bytesPerSecond: null,
  etaSeconds: null,
  error: '',
};

let state = initial;
const listeners = new Set<() => void>();

function update(change: Partial<FlashRun>): void {
  state = { ...state, ...change };
  listeners.forEach((listener) => listener());
}

export function getFlashRun(): FlashRun {
  return state;
}

export function useFlashRun(): FlashRun {
  return useSyncExternalStore(
    (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    getFlashRun,
    getFlashRun,
  );
}

/** Back to no flash (tests). */
export function resetFlashRun(): void {
  state = initial;
  setFlashInProgress(false);
  listeners.forEach((listener) => listener());
}

const finiteOrNull = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) ? value : null);

/** The run after one "flash-progress" report. */
export function applyFlashProgress(run: FlashRun, report: Partial<FlashProgress>): FlashRun {
  return {
    ...run,
    stage: typeof report.stage === 'string' ? report.stage : run.stage,
    percent: clampPercent(typeof report.progress === 'number' ? report.progress : 0),
    message: typeof report.message === 'string' ? report.message : '',
    bytesPerSecond: finiteOrNull(report.bytesPerSecond),
    etaSeconds: finiteOrNull(report.etaSeconds),
  };
}

/**
 * Wipes `drive` and makes it a deployment USB with the templates named. The drive record goes
 * back to the service exactly as it was listed. Resolves true when the flash completed; false
 * when it failed or another flash of this window is still running.
 */
export async function startFlash(drive: USBDriveInfo, templateNames: string[]): Promise<boolean> {
  if (state.phase === 'running') return false;
  update({ ...initial, phase: 'running', drive, templateNames: [...templateNames] });
  setFlashInProgress(true);
  const unsubscribe = subscribe('flash-progress', (report) => {
    if (state.phase === 'running') update(applyFlashProgress(state, report));
  });
  try {
    await FlashUSB(drive, templateNames);
    update({ phase: 'complete', percent: 100, bytesPerSecond: null, etaSeconds: null });
    return true;
  } catch (error) {
    update({ phase: 'failed', error: errorText(error, flashFailedFallback), bytesPerSecond: null, etaSeconds: null });
    return false;
  } finally {
    unsubscribe();
    setFlashInProgress(false);
  }
}
