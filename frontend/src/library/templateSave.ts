// What the template editor checks before it calls CreateTemplate or UpdateTemplate, in order.
import type { Account } from '../api';
import { isAccountValid } from './accounts';
import { isValidName } from './names';
import type { TaskItem } from './taskSequence';

export interface TemplateDraft {
  name: string;
  accounts: Account[];
  items: TaskItem[];
  /** Scripts, downloads or the template itself could not be read. */
  loadFailed: boolean;
}

export type TemplateSaveCheck =
  | { ok: true }
  /** `message` is null when only the account rows are wrong: their fields say why. */
  | { ok: false; message: string | null };

export function checkTemplateSave(draft: TemplateDraft, flashInProgress: boolean): TemplateSaveCheck {
  if (flashInProgress) {
    return { ok: false, message: 'Deployment templates cannot be changed while a USB flash is in progress.' };
  }
  if (!isValidName(draft.name))
    return { ok: false, message: 'A valid template name is required to save the template.' };
  if (draft.loadFailed) {
    return { ok: false, message: 'Task sequence data could not be loaded. Refresh the page and try again.' };
  }
  if (draft.items.some((item) => item.unavailable !== null)) {
    return { ok: false, message: 'Remove unavailable software or scripts from the task sequence before saving.' };
  }
  if (!draft.accounts.every(isAccountValid)) return { ok: false, message: null };
  return { ok: true };
}
