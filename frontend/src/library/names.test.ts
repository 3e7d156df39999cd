import { describe, expect, it } from 'vitest';
import { isValidName, nameCharactersMessage, nameFieldError } from './names';

describe('library names', () => {
  it.each([
    ['Office Setup', true, null],
    [' My Script ', true, null],
    ['a'.repeat(200), true, null],
    ['a'.repeat(201), false, null],
    ['', false, null],
    ['   ', false, null],
    ['Tool-1', false, nameCharactersMessage],
    ['Café', false, nameCharactersMessage],
    ['a/b', false, nameCharactersMessage],
    ['tab\there', false, nameCharactersMessage],
  ])('%j: valid %s, field message %s', (name, valid, message) => {
    expect(isValidName(name)).toBe(valid);
    expect(nameFieldError(name)).toBe(message);
  });
});
