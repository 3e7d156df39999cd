// Local Windows accounts of a deployment template, as the editor checks them before saving.
import type { Account } from '../api';

export const maxUsernameLength = 60;
export const maxPasswordLength = 120;

export const accountTypes = ['Administrator', 'Local'] as const;

// Windows refuses these in a local account name.
const disallowedUsernameCharacters = /["/\\[\]:;|=,+*?<>]/;

export function newAccount(): Account {
  return { username: '', password: '', accountType: 'Administrator' };
}

export function usernameError(username: string): string | null {
  const trimmed = username.trim();
  if (trimmed === '') return 'Username is required';
  if (disallowedUsernameCharacters.test(username)) return 'Username contains disallowed characters';
  if (trimmed.endsWith('.')) return 'Username cannot end with a period';
  return null;
}

export function passwordError(password: string): string | null {
  return password === '' ? 'Password is required' : null;
}

export function isAccountValid(account: Account): boolean {
  return usernameError(account.username) === null && passwordError(account.password) === null;
}
