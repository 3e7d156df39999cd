// What the script editor checks before it calls SaveScript, in the order the user meets it.
import { isValidName } from './names';

export interface ScriptDraft {
  /** The stored name of the script being edited; "" for a new script. */
  currentName: string;
  name: string;
  autoSoftwareInstall: boolean;
  installerCount: number;
}

export function multipleInstallersText(count: number): string {
  return (
    'Automatic custom software install cannot run multiple installers. ' +
    count +
    ' .exe or .msi assets were added — turn off Automatic Custom Software Install and write a PowerShell script below to install them.'
  );
}

export function hasMultipleInstallers(draft: Pick<ScriptDraft, 'autoSoftwareInstall' | 'installerCount'>): boolean {
  return draft.autoSoftwareInstall && draft.installerCount >= 2;
}

export const nameRequiredText = 'Script name is required.';
export const fixNameText = 'Fix the script name before saving.';
/** The refusals that belong under the name field. */
export const nameRefusals: readonly string[] = [nameRequiredText, fixNameText];

/** The refusal to show instead of saving, or null when the draft may go to the service. */
export function scriptSaveRefusal(draft: ScriptDraft, flashInProgress: boolean): string | null {
  if (flashInProgress && draft.currentName !== '') {
    return 'Existing scripts cannot be changed while a USB flash is in progress.';
  }
  if (draft.name.trim() === '') return nameRequiredText;
  if (!isValidName(draft.name)) return fixNameText;
  if (hasMultipleInstallers(draft)) return multipleInstallersText(draft.installerCount);
  return null;
}

export function assetCountLabel(count: number): string {
  return `${count} ${count === 1 ? 'asset' : 'assets'}`;
}
