import { describe, expect, it } from 'vitest';
import type { TaskItem } from './taskSequence';
import {
  isTemplateSaveAllowed,
  templateFlashText,
  templateSaveArguments,
  templateSaveRefusals,
  type TemplateDraft,
  type TemplateSaveRefusals,
} from './templateSave';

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
const broken: TemplateDraft = { name: ' ', accounts: [{ ...admin, password: '' }], items: [gone], loadFailed: true };

const nameText = 'A valid template name is required to save the template.';
const loadText = 'Task sequence data could not be loaded. Refresh the page and try again.';
const unavailableText = 'Remove unavailable software or scripts from the task sequence before saving.';
const none: TemplateSaveRefusals = { name: null, accounts: false, form: null };

describe('template save refusals', () => {
  it.each<[string, Partial<TemplateDraft>, boolean, TemplateSaveRefusals]>([
    ['a flash refuses alone', broken, true, { ...none, form: templateFlashText }],
    // Every problem of the form in one round, not one per attempt.
    ['everything wrong at once', broken, false, { name: nameText, accounts: true, form: loadText }],
    ['a name with a slash', { name: 'a/b' }, false, { ...none, name: nameText }],
    ['unavailable steps', { items: [gone] }, false, { ...none, form: unavailableText }],
    ['a bad username', { accounts: [admin, { ...admin, username: 'bad.' }] }, false, { ...none, accounts: true }],
    ['an empty password', { accounts: [{ ...admin, password: '' }] }, false, { ...none, accounts: true }],
    ['no administrator left', { accounts: [{ ...admin, accountType: 'Local' }] }, false, { ...none, accounts: true }],
    ['no account at all', { accounts: [] }, false, { ...none, accounts: true }],
    // A stored template without an account list: the administrator rule waits for one.
    ['an absent account list', { accounts: null }, false, none],
    ['an absent list still needs a name', { accounts: null, name: '' }, false, { ...none, name: nameText }],
    ['a valid template', {}, false, none],
    ['a template without steps', { items: [] }, false, none],
  ])('%s', (_case, change, flash, refusals) => {
    const result = templateSaveRefusals({ ...good, ...change }, flash);
    expect(result).toEqual(refusals);
    expect(isTemplateSaveAllowed(result)).toBe(refusals === none);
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
