import { describe, expect, it } from 'vitest';
import type { TaskItem } from './taskSequence';
import { checkTemplateSave, templateSaveArguments, type TemplateDraft } from './templateSave';

const available: TaskItem = {
  key: 'k1',
  type: 'script',
  targetId: 'script-a',
  title: 'A',
  version: '',
  unavailable: null,
};
const gone: TaskItem = { ...available, key: 'k2', unavailable: 'Script is no longer available' };
const admin = { username: 'admin', password: 'pw', accountType: 'Administrator' };

const good: TemplateDraft = { name: 'Office PCs', accounts: [admin], items: [available], loadFailed: false };
// Everything wrong at once: each case fixes the earlier problems, so the order shows.
const broken: TemplateDraft = { name: ' ', accounts: [{ ...admin, password: '' }], items: [gone], loadFailed: true };

describe('template save refusals', () => {
  type Field = 'name' | 'accounts' | null;
  it.each<[string, Partial<TemplateDraft>, boolean, string | null | undefined, Field]>([
    ['a flash refuses first', broken, true, 'Deployment templates cannot be changed while a USB flash is in progress.', null],
    ['then the name', broken, false, 'A valid template name is required to save the template.', 'name'],
    ['a name with a slash', { name: 'a/b' }, false, 'A valid template name is required to save the template.', 'name'],
    [
      'then the load failure',
      { ...broken, name: 'X' },
      false,
      'Task sequence data could not be loaded. Refresh the page and try again.',
      null,
    ],
    [
      'then unavailable steps',
      { ...broken, name: 'X', loadFailed: false },
      false,
      'Remove unavailable software or scripts from the task sequence before saving.',
      null,
    ],
    ['then the accounts, on their fields', { accounts: [admin, { ...admin, username: 'bad.' }] }, false, null, 'accounts'],
    ['an empty password', { accounts: [{ ...admin, password: '' }] }, false, null, 'accounts'],
    [
      'no administrator left',
      { accounts: [{ ...admin, accountType: 'Local' }] },
      false,
      'At least one administrator account is required.',
      'accounts',
    ],
    ['no account at all', { accounts: [] }, false, 'At least one administrator account is required.', 'accounts'],
    // A stored template without an account list: the administrator rule waits for one.
    ['an absent account list', { accounts: null }, false, undefined, null],
    [
      'an absent list still needs a name',
      { accounts: null, name: '' },
      false,
      'A valid template name is required to save the template.',
      'name',
    ],
    ['a valid template', {}, false, undefined, null],
    ['a template without steps', { items: [] }, false, undefined, null],
  ])('%s', (_case, change, flash, message, field) => {
    const result = checkTemplateSave({ ...good, ...change }, flash);
    if (message === undefined) expect(result).toEqual({ ok: true });
    else expect(result).toEqual({ ok: false, message, field });
  });
});

describe('template save arguments', () => {
  const row = { ...admin, key: 'account-1', touched: true, showPassword: true };

  it.each<[string, Partial<TemplateDraft>, string, unknown]>([
    ['keeps the name as typed', { name: '  lead ' }, '  lead ', [admin]],
    ['keeps an absent account list absent', { accounts: null }, 'Office PCs', null],
    ['keeps an empty account list empty', { accounts: [] }, 'Office PCs', []],
    ['sends only the fields of an account row', { accounts: [row] }, 'Office PCs', [admin]],
  ])('%s', (_case, change, name, accounts) => {
    expect(templateSaveArguments({ ...good, ...change })).toEqual({
      name,
      accounts,
      taskSequence: [{ type: 'script', scriptId: 'script-a' }],
    });
  });
});
