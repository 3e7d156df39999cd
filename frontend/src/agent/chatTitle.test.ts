import { describe, expect, it } from 'vitest';
import { checkChatName, deriveChatTitle, exportFileName, titleAfterFirstMessage } from './chatTitle';

const forty = 'é'.repeat(40);

describe('chat titles', () => {
  it.each([
    ['   hello \t\n  world  ', 'hello world'],
    ['', 'New chat'],
    [' \n\t ', 'New chat'],
    [forty, forty],
    [`${forty}x`, `${forty}...`],
    ['a'.repeat(39) + '😀😀', 'a'.repeat(39) + '😀...'],
  ])('derives %j as %j', (message, title) => {
    expect(deriveChatTitle(message)).toBe(title);
  });

  it.each([
    ['  Office\u00a0  setup\n', { name: 'Office setup' }],
    ['   ', { error: 'Chat name cannot be empty.' }],
    ['', { error: 'Chat name cannot be empty.' }],
  ])('checks the chat name %j', (input, result) => {
    expect(checkChatName(input)).toEqual(result);
  });

  it.each([
    [{ title: 'New chat', messages: [] }, 'Hi  there', 'Hi there'],
    [{ title: 'New chat', customTitle: true, messages: [] }, 'Hi', 'New chat'],
    [{ title: 'Named', messages: [] }, 'Hi', 'Named'],
    [{ title: 'New chat', messages: [{}] }, 'Hi', 'New chat'],
  ])('a first message renames only an unnamed empty chat (%j)', (chat, message, title) => {
    expect(titleAfterFirstMessage(chat, message)).toBe(title);
  });

  it.each([
    ['///', 'New chat'],
    ['Déploiement: étape 1', 'Déploiement- étape 1'],
    ['..-Setup-. ', 'Setup'],
    ['x'.repeat(100), 'x'.repeat(80)],
  ])('suggests an export file name for %j', (title, name) => {
    expect(exportFileName(title)).toBe(name);
  });
});
