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
export const scriptFlashText = 'Existing scripts cannot be changed while a USB flash is in progress.';

/** Every reason Save refuses, found in one round so the form shows them all at once. */
export interface ScriptSaveRefusals {
  /** Under the name field. */
  name: string | null;
  /** Beside Save: what no single field can say. */
  form: string | null;
}

export function scriptSaveRefusals(draft: ScriptDraft, flashInProgress: boolean): ScriptSaveRefusals {
  // During a flash an existing script cannot be saved at all, so the fields are not judged yet.
  if (flashInProgress && draft.currentName !== '') return { name: null, form: scriptFlashText };
  let name: string | null = null;
  if (draft.name.trim() === '') name = nameRequiredText;
  else if (!isValidName(draft.name)) name = fixNameText;
  return { name, form: hasMultipleInstallers(draft) ? multipleInstallersText(draft.installerCount) : null };
}

export function assetCountLabel(count: number): string {
  return `${count} ${count === 1 ? 'asset' : 'assets'}`;
}
