// Keeps the Flash screen's run in step with the service, so that a window opened or reloaded
// while a flash or read-back runs shows it, with the navigation badge, and then how it ended.
// The shell mounts it once: one read at start and whenever the event stream comes back, the
// progress events of a run it follows, and the "finished" event of every run.
import { useEffect } from 'react';
import {
  GetFlashStatus,
  onReconnect,
  subscribe,
  type FlashProgress,
  type FlashStatus,
  type UsbRunReport,
  type VerifyProgress,
} from '../api';
import { clampPercent } from '../hooks/progressSmoothing';
import {
  applyFlashProgress,
  applyVerifyProgress,
  flashFailedFallback,
  getFlashRun,
  idleFlashRun,
  isOwnRunPending,
  showServiceRun,
  verificationOf,
  type FlashPhase,
  type FlashRun,
} from '../stores/flashRun';

const noRuns: FlashStatus = { flash: null, verify: null };

/** Of two reports of one kind, the later run; of one run, an ended report over a running one. */
function laterReport(known: UsbRunReport | null, incoming: UsbRunReport | null): UsbRunReport | null {
  if (!incoming) return known;
  if (!known || incoming.number > known.number) return incoming;
  if (incoming.number < known.number) return known;
  return known.state !== 'running' && incoming.state === 'running' ? known : incoming;
}

/** What is known after `incoming`: an answer that was overtaken by an event changes nothing back. */
export function mergeStatus(known: FlashStatus, incoming: Partial<FlashStatus>): FlashStatus {
  return {
    flash: laterReport(known.flash, incoming.flash ?? null),
    verify: laterReport(known.verify, incoming.verify ?? null),
  };
}

const phases: Record<UsbRunReport['kind'], Record<UsbRunReport['state'], FlashPhase>> = {
  flash: { running: 'running', completed: 'complete', failed: 'failed' },
  verify: { running: 'verifying', completed: 'complete', failed: 'failed' },
};

const sameTemplates = (a: readonly string[], b: readonly string[]) =>
  a.length === b.length && a.every((name, index) => name === b[index]);

/** A read-back that came right after a completed flash of the same drive and templates is that flash's. */
function readsBackFlash(verify: UsbRunReport, flash: UsbRunReport | null): boolean {
  return (
    flash !== null &&
    flash.state === 'completed' &&
    flash.number === verify.number - 1 &&
    flash.drive.id === verify.drive.id &&
    sameTemplates(flash.templates, verify.templates)
  );
}

/** The run the screen shows for the service's latest one; null when none started since the program did. */
export function runFromStatus(status: FlashStatus): FlashRun | null {
  const { flash, verify } = status;
  const latest = verify && (!flash || verify.number > flash.number) ? verify : flash;
  if (!latest) return null;
  const run: FlashRun = {
    ...idleFlashRun,
    phase: phases[latest.kind][latest.state],
    drive: latest.drive,
    templateNames: [...latest.templates],
    stage: latest.stage,
    percent: clampPercent(latest.percent),
    message: latest.message,
  };
  if (latest.kind === 'flash') {
    return {
      ...run,
      flashed: true,
      verifyAfter: latest.verifyAfter === true,
      error: latest.state === 'failed' ? latest.error || flashFailedFallback : '',
    };
  }
  const ofFlash = readsBackFlash(latest, flash);
  return {
    ...run,
    // A read-back reports no message: its stage says what it does.
    message: latest.stage,
    flashed: ofFlash,
    verifyAfter: ofFlash && flash?.verifyAfter === true,
    verification: verificationOf(latest),
  };
}

let known = noRuns;
let reads = 0;
// The read a progress event of an unknown run started; one at a time.
let lookingUp: Promise<void> | null = null;

/** The run a progress event belongs to is the one shown: the service's run, not this window's own. */
const following = (phase: FlashPhase) => !isOwnRunPending() && getFlashRun().phase === phase;
const isRunning = (run: FlashRun) => run.phase === 'running' || run.phase === 'verifying';

function show(): void {
  const run = runFromStatus(known);
  if (run) showServiceRun(run);
}

/** Reads the service's status; an answer older than what events told since is merged, not taken. */
export async function refreshFlashStatus(): Promise<void> {
  const ticket = ++reads;
  let status: FlashStatus | undefined;
  try {
    status = await GetFlashStatus();
  } catch {
    return;
  }
  if (!status) return;
  known = mergeStatus(known, status);
  // A later read is under way: it shows what it finds.
  if (ticket === reads) show();
}

function finished(report: UsbRunReport): void {
  known = mergeStatus(known, { [report.kind]: report });
  show();
}

/**
 * A run started elsewhere shows itself with its first report: the status tells which. So does the
 * read-back of the flash shown, should its "flash:finished" come late.
 */
function progressOf(kind: 'flash' | 'verify', apply: () => void): void {
  const shown = getFlashRun();
  const readBackOfShown = kind === 'verify' && shown.phase === 'running' && shown.verifyAfter;
  if (following(kind === 'flash' ? 'running' : 'verifying')) {
    apply();
  } else if (!isOwnRunPending() && !lookingUp && (!isRunning(shown) || readBackOfShown)) {
    lookingUp = refreshFlashStatus().finally(() => (lookingUp = null));
  }
}

/** Forgets what was read (tests). */
export function resetFlashStatusWatch(): void {
  known = noRuns;
  reads = 0;
  lookingUp = null;
}

/** Mounted once by the shell. */
export function useFlashStatusWatch(): void {
  useEffect(() => {
    const stops = [
      subscribe('flash-progress', (report: FlashProgress) =>
        progressOf('flash', () => showServiceRun(applyFlashProgress(getFlashRun(), report))),
      ),
      subscribe('verify-progress', (report: VerifyProgress) =>
        progressOf('verify', () => showServiceRun(applyVerifyProgress(getFlashRun(), report))),
      ),
      subscribe('flash:finished', finished),
      subscribe('verify:finished', finished),
      onReconnect(() => void refreshFlashStatus()),
    ];
    void refreshFlashStatus();
    return () => stops.forEach((stop) => stop());
  }, []);
}
