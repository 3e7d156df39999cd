// What the update section, the navigation badge and the update notice show for a status read
// from the service. Pure, so each rule is tested as a table.
import type { UpdateState, UpdateStatus } from '../api';

export const updateStateTexts: Record<UpdateState, string> = {
  idle: 'Not checked yet',
  checking: 'Checking for updates…',
  'up-to-date': 'You are up to date',
  available: 'Update available',
  downloading: 'Downloading update…',
  verifying: 'Verifying update…',
  installing: 'Preparing update…',
  ready: 'Update ready to apply',
  error: 'Update failed',
};

export const updateTexts = {
  statusUnreadable: 'Unable to read update status.',
  actionFailed: 'The update action failed.',
  check: 'Check for updates',
  download: 'Download and install',
  restart: 'Restart and apply',
  changelog: 'View Changelog',
  goToSettings: 'Go to Settings',
  cannotCheck: 'This build of Brevault cannot check for updates.',
} as const;

/** States in which the updater itself is working: no new check or download may start. */
const workingStates: ReadonlySet<UpdateState> = new Set(['checking', 'downloading', 'verifying', 'installing']);

/** States in which an update is on its way: the Settings entry carries a badge. */
const pendingStates: ReadonlySet<UpdateState> = new Set(['available', 'downloading', 'verifying', 'installing', 'ready']);

export function isUpdatePending(status: UpdateStatus | null): boolean {
  return status !== null && pendingStates.has(status.state);
}

export interface UpdateButton {
  shown: boolean;
  disabled: boolean;
}

export interface UpdatesView {
  /** "Brevault 1.2.0" */
  runningVersion: string;
  /** "Update available: v1.3.0", or the state text alone when no version is known. */
  stateLine: string;
  check: UpdateButton;
  download: UpdateButton;
  restart: UpdateButton;
  /** Percent downloaded while downloading; null otherwise. */
  downloadPercent: number | null;
  /** Why a ready update cannot be applied now; null when nothing stands in the way. */
  busyWarning: string | null;
  /** Why this build cannot check at all (no release feed); null when it can. */
  cannotCheck: string | null;
}

/** The update section for `status`; `actionRunning` while this window waits for one of the three actions. */
export function updatesView(status: UpdateStatus, actionRunning: boolean): UpdatesView {
  const stateText = updateStateTexts[status.state] ?? status.state;
  const version = status.availableVersion ?? '';
  const startBlocked = actionRunning || workingStates.has(status.state);
  return {
    runningVersion: `Brevault ${status.currentVersion}`,
    stateLine: version ? `${stateText}: v${version}` : stateText,
    check: { shown: true, disabled: startBlocked || !status.canCheck },
    download: { shown: status.state === 'available', disabled: startBlocked },
    restart: { shown: status.state === 'ready', disabled: actionRunning || !status.canRestart },
    downloadPercent: status.state === 'downloading' ? Math.min(100, Math.max(0, Math.floor(status.progress))) : null,
    busyWarning: status.state === 'ready' && status.busyReason ? status.busyReason : null,
    cannotCheck: status.canCheck ? null : status.cannotCheckReason || updateTexts.cannotCheck,
  };
}

/** The version an available update was found in, whether or not its notice was dismissed. */
export function availableVersion(status: UpdateStatus | null): string | null {
  if (status?.state !== 'available' || !status.availableVersion) return null;
  return status.availableVersion;
}

/** The version the lower-right notice announces, or null when there is no notice to show. */
export function noticeVersion(status: UpdateStatus | null, dismissed: ReadonlySet<string>): string | null {
  const version = availableVersion(status);
  return version !== null && !dismissed.has(version) ? version : null;
}

export function noticeText(version: string): string {
  return `A new version of Brevault (v${version}) is available.`;
}
