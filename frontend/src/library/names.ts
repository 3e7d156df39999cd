// The naming rule shared by scripts and templates: letters, digits and spaces, at most 200
// characters. The service trims the name before checking it, so surrounding spaces are fine here.

export const maxNameLength = 200;

export const nameCharactersMessage = 'Only letters (a-z, A-Z), numbers (0-9), and spaces are allowed';

const allowedName = /^[a-zA-Z0-9 ]*$/;

/** The message the name field shows, or null when the typed text breaks no rule. */
export function nameFieldError(name: string): string | null {
  return allowedName.test(name) ? null : nameCharactersMessage;
}

/** True when the trimmed name is non-empty, short enough and uses only allowed characters. */
export function isValidName(name: string): boolean {
  const trimmed = name.trim();
  return trimmed !== '' && trimmed.length <= maxNameLength && allowedName.test(trimmed);
}
