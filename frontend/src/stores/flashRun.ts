// The USB flash or read-back the Flash screen shows: the one this window started, or, when the
// window was opened or reloaded meanwhile, the one the service reports (flashStatusWatch). It
// lives outside the Flash screen so that leaving the page does not lose the running flash: opened
// again, the screen shows where it stands, and the library screens stay read-only until it ends.
import {
  FlashUSB,
  GetFlashStatus,
  VerifyUSB,
  errorText,
  subscribe,
  type FlashProgress,
  type FlashStatus,
  type USBDriveInfo,
  type UsbRunReport,
  type VerifyProgress,
  type VerifyResult,
} from '../api';
import { clampPercent } from '../hooks/progressSmoothing';
import { createStore, useStore } from './createStore';
import { setFlashInProgress } from './flashInProgress';

export type FlashPhase = 'idle' | 'running' | 'verifying' | 'complete' | 'failed';

/** The outcome of reading the stick back: what it found, or why it could not finish. */
export interface Verification {
  result: VerifyResult | null;
  error: string;
}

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
  /** Whether this run wrote the stick (a read-back alone does not). */
  flashed: boolean;
  /** The flash reads the stick back in the same call once it has written it. */
  verifyAfter: boolean;
  /** Set once a read-back of this run ended. */
  verification: Verification | null;
}

export const flashFailedFallback = 'Failed to flash the USB drive.';
export const verifyFailedFallback = 'Failed to verify the USB drive.';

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
  flashed: false,
  verifyAfter: false,
  verification: null,
};

const store = createStore(initial);
const update = store.update;
// A FlashUSB or VerifyUSB call of this window is pending: its own answer tells how it ends.
let ownCall = false;

const busy = (run: FlashRun) => run.phase === 'running' || run.phase === 'verifying';

// The library screens follow every run, this window's own or one the service reports.
store.subscribe(() => setFlashInProgress(busy(store.get())));

/** A run of this window is being started or followed by its own call. */
export const isOwnRunPending = () => ownCall;

/** Shows a run the service reports (one started elsewhere, or before a reload); this window's own call wins. */
export function showServiceRun(run: FlashRun): void {
  if (!ownCall) store.set(run);
}

export const getFlashRun = (): FlashRun => store.get();

export const useFlashRun = (): FlashRun => useStore(store);

/** Back to no flash (tests). */
export function resetFlashRun(): void {
  ownCall = false;
  store.reset();
  setFlashInProgress(false);
}

/** The run before anything was reported. */
export const idleFlashRun: FlashRun = initial;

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

/** The run after one "verify-progress" report; its percent counts over the whole read-back. */
export function applyVerifyProgress(run: FlashRun, report: Partial<VerifyProgress>): FlashRun {
  const stage = typeof report.stage === 'string' ? report.stage : run.stage;
  const rate = finiteOrNull(report.bytesPerSecond);
  return {
    ...run,
    stage,
    percent: clampPercent(typeof report.percent === 'number' ? report.percent : run.percent),
    message: stage,
    bytesPerSecond: rate !== null && rate > 0 ? rate : null,
    etaSeconds: finiteOrNull(report.etaSeconds),
  };
}

/** How a read-back the service reports ended; null while it runs. */
export function verificationOf(report: UsbRunReport): Verification | null {
  if (report.state === 'running') return null;
  return {
    result: report.state === 'completed' ? report.verification : null,
    error: report.state === 'failed' ? report.error || verifyFailedFallback : '',
  };
}

/** The read-back that followed the latest flash, once it ended; null when none did. */
export function readBackOfFlash({ flash, verify }: FlashStatus): Verification | null {
  if (!flash || !verify || verify.number <= flash.number) return null;
  return verificationOf(verify);
}

/** A flash completed that reads the stick back next, and the read-back has not been heard of yet. */
export const readBackPending = (run: FlashRun) =>
  run.flashed && run.verifyAfter && run.phase === 'complete' && run.verification === null;

/** The read-back found the stick as written: it finished and found no difference. */
export const verifiedClean = (verification: Verification) =>
  verification.result !== null && verification.result.mismatches.length === 0;

/** The run wrote the stick and, when it read it back, found it as written. */
export const flashSucceeded = (run: FlashRun) =>
  run.flashed &&
  run.phase === 'complete' &&
  !readBackPending(run) &&
  (run.verification === null || verifiedClean(run.verification));

/** The run ended, and not well: the flash failed, or its read-back stopped or found differences. */
export const runFailed = (run: FlashRun) =>
  run.phase === 'failed' || (run.phase === 'complete' && run.verification !== null && !verifiedClean(run.verification));

/** Both name the same drive and the same templates. */
export const sameTarget = (drive: USBDriveInfo | null, templates: readonly string[], run: FlashRun) =>
  drive !== null &&
  run.drive?.id === drive.id &&
  run.templateNames.length === templates.length &&
  run.templateNames.every((name, index) => name === templates[index]);

const isBusy = () => busy(store.get());

/** Reads the stick back; the run ends complete with the result, or failed with the reason. */
async function verify(drive: USBDriveInfo, templateNames: string[]): Promise<boolean> {
  update({ phase: 'verifying', stage: '', percent: 0, message: '', bytesPerSecond: null, etaSeconds: null });
  const unsubscribe = subscribe('verify-progress', (report) => {
    if (store.get().phase === 'verifying') update(applyVerifyProgress(store.get(), report));
  });
  try {
    const result = await VerifyUSB(drive, templateNames);
    update({ phase: 'complete', percent: 100, bytesPerSecond: null, verification: { result, error: '' } });
    return result.mismatches.length === 0;
  } catch (error) {
    update({
      phase: 'failed',
      bytesPerSecond: null,
      verification: { result: null, error: errorText(error, verifyFailedFallback) },
    });
    return false;
  } finally {
    unsubscribe();
  }
}

/** How the read-back of the flash this window's call made ended, as the service keeps it. */
async function ownReadBack(): Promise<Verification> {
  try {
    const verification = readBackOfFlash(await GetFlashStatus());
    if (verification) return verification;
  } catch {
    // Told as a read-back that could not be checked.
  }
  return { result: null, error: verifyFailedFallback };
}

/**
 * Wipes `drive` and makes it a deployment USB with the templates named; with `verifyAfter` the
 * service reads it back in the same call, so a reload meanwhile does not lose the read-back. The
 * drive record goes back to the service exactly as it was listed. Resolves true when the flash
 * (and the read-back) completed clean; false when something failed or differs, or another run of
 * this window is still going.
 */
export async function startFlash(drive: USBDriveInfo, templateNames: string[], verifyAfter = false): Promise<boolean> {
  if (isBusy()) return false;
  ownCall = true;
  update({ ...initial, phase: 'running', drive, templateNames: [...templateNames], flashed: true, verifyAfter });
  const stops = [
    subscribe('flash-progress', (report) => {
      if (store.get().phase === 'running') update(applyFlashProgress(store.get(), report));
    }),
    // The read-back starts once the flash has ended well, still within this call.
    subscribe('verify-progress', (report) => {
      if (verifyAfter && busy(store.get())) update(applyVerifyProgress({ ...store.get(), phase: 'verifying' }, report));
    }),
  ];
  try {
    try {
      await FlashUSB(drive, templateNames, { verify: verifyAfter });
    } catch (error) {
      update({ phase: 'failed', error: errorText(error, flashFailedFallback), bytesPerSecond: null, etaSeconds: null });
      return false;
    } finally {
      stops.forEach((stop) => stop());
    }
    const verification = verifyAfter ? await ownReadBack() : null;
    // A read-back that stopped ends the run failed, as one started with Verify does.
    const phase = verification !== null && verification.result === null ? 'failed' : 'complete';
    update({ phase, percent: phase === 'complete' ? 100 : store.get().percent, bytesPerSecond: null, etaSeconds: null, verification });
    return verification === null || verifiedClean(verification);
  } finally {
    ownCall = false;
  }
}

/**
 * Reads back a stick flashed earlier with the templates named, without writing to it. Right after
 * a flash of that drive and those templates it is that flash's read-back, as the service reports it.
 */
export async function startVerify(drive: USBDriveInfo, templateNames: string[]): Promise<boolean> {
  if (isBusy()) return false;
  const last = store.get();
  const afterFlash =
    last.flashed && last.phase === 'complete' && last.verification === null && sameTarget(drive, templateNames, last);
  ownCall = true;
  update({ ...initial, drive, templateNames: [...templateNames], flashed: afterFlash });
  try {
    return await verify(drive, templateNames);
  } finally {
    ownCall = false;
  }
}
