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

export type TemplateSaveCheck =
  | { ok: true }
  /**
   * `field` names the form field that says why (its message shows there); `message` is the text
   * for a refusal no single field can say.
   */
  | { ok: false; field: 'name' | 'accounts' | null; message: string | null };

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

export function checkTemplateSave(draft: TemplateDraft, flashInProgress: boolean): TemplateSaveCheck {
  const refuse = (message: string | null, field: 'name' | 'accounts' | null = null): TemplateSaveCheck => ({
    ok: false,
    field,
    message,
  });
  if (flashInProgress) return refuse('Deployment templates cannot be changed while a USB flash is in progress.');
  if (!isValidName(draft.name)) return refuse(templateNameRequiredText, 'name');
  if (draft.loadFailed) return refuse('Task sequence data could not be loaded. Refresh the page and try again.');
  if (draft.items.some((item) => item.unavailable !== null)) {
    return refuse('Remove unavailable software or scripts from the task sequence before saving.');
  }
  if (draft.accounts !== null && !draft.accounts.every(isAccountValid)) return refuse(null, 'accounts');
  if (accountsFieldError(draft.accounts) !== null) return refuse(administratorRequiredText, 'accounts');
  return { ok: true };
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
