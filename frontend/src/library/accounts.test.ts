import { describe, expect, it } from 'vitest';
import { isAccountValid, newAccount, passwordError, usernameError } from './accounts';

describe('account rules', () => {
  it.each([
    ['admin', null],
    ['John Smith', null],
    ['j.smith', null],
    ['', 'Username is required'],
    ['   ', 'Username is required'],
    ['admin.', 'Username cannot end with a period'],
    ['admin. ', 'Username cannot end with a period'],
    ...['"', '/', '\\', '[', ']', ':', ';', '|', '=', ',', '+', '*', '?', '<', '>'].map(
      (character) => [`ad${character}min`, 'Username contains disallowed characters'] as [string, string],
    ),
    // The character rule wins over the period rule.
    ['a*b.', 'Username contains disallowed characters'],
  ])('username %j gives %j', (username, message) => {
    expect(usernameError(username)).toBe(message);
  });

  it('requires a password but accepts one made of spaces', () => {
    expect(passwordError('')).toBe('Password is required');
    expect(passwordError('  ')).toBeNull();
  });

  it('starts a new row as an empty Administrator, which is not yet valid', () => {
    const row = newAccount();
    expect(row).toEqual({ username: '', password: '', accountType: 'Administrator' });
    expect(isAccountValid(row)).toBe(false);
    expect(isAccountValid({ ...row, username: 'admin', password: 'pw' })).toBe(true);
  });
});
