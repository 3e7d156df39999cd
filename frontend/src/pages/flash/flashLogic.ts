// Rules of the Flash USB screen that need no rendering: which drives may be chosen, what a
// refreshed list does to the choice, and whether the screen is ready to flash.
import type { USBDriveInfo } from '../../api';

export const texts = {
  noImage: 'Import and extract a Windows ISO in Setup.',
  noDrive: 'Select a USB drive.',
  weakDrive:
    'This USB drive does not expose a unique hardware identifier or serial number. Choose a different drive.',
  noTemplate: 'Select at least one deployment template.',
  ready: 'Ready',
  msuRunning: "MSU injection is in progress. USB flashing can't start until it completes.",
  selecting: "A Windows edition is being applied in Setup. USB flashing can't start until it completes.",
  weakWarning:
    'One or more listed drives cannot be safely wiped because Windows did not provide a unique hardware identifier or serial number. Use a different USB drive.',
  noDrives: 'No USB drives found. Connect a drive and click the refresh icon.',
  scanFailed: 'Failed to scan for USB drives. Try running the application as administrator.',
  scanning: 'Scanning for drives…',
  templatesLoading: 'Loading templates…',
  templatesFailed: 'Unable to load templates',
  noTemplates: 'No templates found',
  preparing: 'Preparing USB…',
  complete: 'Flash Complete',
  failed: 'Flash Failed',
  running: 'Making a bootable Brevault USB',
  verifying: 'Reading the USB drive back',
  verifyAfter: 'Verify after writing',
  readBackFollows: 'The USB drive will be read back once it is written.',
  readBackNext: 'Reading the USB drive back…',
  verifyPassed: 'Verification Passed',
  verifyDiffers: 'Verification Found Differences',
  verifyFailed: 'Verification Failed',
  mismatchKinds: { missing: 'Missing', extra: 'Not written by the flash', different: 'Different from its source' },
  notAsWritten: 'Reading the USB drive back found it different from what was written. Flash it again or use another drive.',
  notReadBack: 'The USB drive was written but could not be read back to check it.',
  wipeTitle: 'Wipe USB Drive?',
  wipeWarning: 'This action will permanently erase ALL data on the selected drive.',
  wipeConsent: 'I understand that all data on this drive will be permanently erased and this action cannot be reversed.',
} as const;

export const isWeak = (drive: USBDriveInfo) => drive.identityStrength === 'weak';

/** Where the drive is found on this machine; a service that names no device leaves its disk id. */
export const driveDevice = (drive: USBDriveInfo) => drive.device || drive.id;

/** "serial 4C530001", or "no serial". */
const serialText = (drive: USBDriveInfo) => (drive.serial ? `serial ${drive.serial}` : 'no serial');

/**
 * The drop-down's options, with device and serial so that two sticks of one model differ: weak
 * drives are listed but cannot be chosen.
 */
export function driveOptions(drives: readonly USBDriveInfo[]): { value: string; label: string; disabled: boolean }[] {
  return drives.map((drive) => ({
    value: drive.id,
    label: `${drive.name} (${drive.size}) — ${driveDevice(drive)}, ${serialText(drive)}${isWeak(drive) ? ' (no stable identity)' : ''}`,
    disabled: isWeak(drive),
  }));
}

/**
 * The choice after a fresh listing: the same drive as freshly listed, or nothing when it is gone,
 * has turned weak, or its number now names another disk.
 */
export function reconcileDrive(chosen: USBDriveInfo | null, drives: readonly USBDriveInfo[]): USBDriveInfo | null {
  if (!chosen) return null;
  const fresh = drives.find((drive) => drive.id === chosen.id);
  if (!fresh || isWeak(fresh)) return null;
  const same = fresh.uniqueId === chosen.uniqueId && fresh.serial === chosen.serial && fresh.sizeBytes === chosen.sizeBytes;
  return same ? fresh : null;
}

/** The text of a failed scan: the service's own when it is about administrator rights. */
export function scanFailureText(serviceText: string): string {
  return /administrator/i.test(serviceText) ? serviceText : texts.scanFailed;
}

/** The chosen templates that still exist, in the order they were chosen. */
export function keepExistingTemplates(chosen: readonly string[], names: readonly string[]): string[] {
  return chosen.filter((name) => names.includes(name));
}

export interface ReadinessInput {
  /** Null while the image summary is still being read. */
  prepared: boolean | null;
  drive: USBDriveInfo | null;
  templateNames: readonly string[];
  msuRunning: boolean;
  /** An edition export started in Setup is running (install.wim is missing meanwhile). */
  selecting?: boolean;
}

/** The readiness line: a running injection or export first, then the first unmet rule, else "Ready". */
export function flashReadiness({ prepared, drive, templateNames, msuRunning, selecting }: ReadinessInput): string {
  if (msuRunning) return texts.msuRunning;
  if (selecting) return texts.selecting;
  if (prepared !== true) return texts.noImage;
  if (!drive) return texts.noDrive;
  if (isWeak(drive)) return texts.weakDrive;
  if (templateNames.length === 0) return texts.noTemplate;
  return texts.ready;
}
