// What the template editor checks before it calls CreateTemplate or UpdateTemplate, in order.
import type { Account, TemplateTask } from '../api';
import { isAccountValid } from './accounts';
import { isValidName } from './names';
import { tasksForSave, type TaskItem } from './taskSequence';

export interface TemplateDraft {
  /** As typed: the service stores the name untrimmed. */
  name: string;
  /** null while a stored template without an account list has had no account added. */
  accounts: Account[] | null;
  items: TaskItem[];
  /** Scripts, downloads or the template itself could not be read. */
  loadFailed: boolean;
}

/** Every reason Save refuses, found in one round so the form shows them all at once. */
export interface TemplateSaveRefusals {
  /** Under the name field. */
  name: string | null;
  /** The accounts field says why (its rows, or the administrator rule). */
  accounts: boolean;
  /** Beside Save: what no single field can say. */
  form: string | null;
}

export const templateNameRequiredText = 'A valid template name is required to save the template.';
export const administratorRequiredText = 'At least one administrator account is required.';

/**
 * The accounts field's own message: the rule the screen states about administrators. An absent
 * list is a valid stored state, so the rule waits until the user starts one.
 */
export function accountsFieldError(accounts: readonly Account[] | null): string | null {
  if (accounts === null) return null;
  return accounts.some((account) => account.accountType === 'Administrator') ? null : administratorRequiredText;
}

export const templateFlashText = 'Deployment templates cannot be changed while a USB flash is in progress.';

export function templateSaveRefusals(draft: TemplateDraft, flashInProgress: boolean): TemplateSaveRefusals {
  // During a flash nothing can be saved, so the fields are not judged yet.
  if (flashInProgress) return { name: null, accounts: false, form: templateFlashText };
  let form: string | null = null;
  if (draft.loadFailed) form = 'Task sequence data could not be loaded. Refresh the page and try again.';
  else if (draft.items.some((item) => item.unavailable !== null)) {
    form = 'Remove unavailable software or scripts from the task sequence before saving.';
  }
  const accountsInvalid =
    draft.accounts !== null && (!draft.accounts.every(isAccountValid) || accountsFieldError(draft.accounts) !== null);
  return { name: isValidName(draft.name) ? null : templateNameRequiredText, accounts: accountsInvalid, form };
}

export function isTemplateSaveAllowed(refusals: TemplateSaveRefusals): boolean {
  return refusals.name === null && !refusals.accounts && refusals.form === null;
}

export interface TemplateSaveArguments {
  name: string;
  accounts: Account[] | null;
  taskSequence: TemplateTask[];
}

/** What CreateTemplate or UpdateTemplate receive: the name as typed, an absent account list as null. */
export function templateSaveArguments(draft: TemplateDraft): TemplateSaveArguments {
  return {
    name: draft.name,
    accounts:
      draft.accounts?.map(({ username, password, accountType }) => ({ username, password, accountType })) ?? null,
    taskSequence: tasksForSave(draft.items),
  };
}
