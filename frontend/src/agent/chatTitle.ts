// Chat names as the service stores them: white space runs collapse, a new chat takes its
// first message (condensed) as its title, and the export suggests a file name from the title.

export const newChatTitle = 'New chat';
export const emptyChatNameError = 'Chat name cannot be empty.';

const derivedTitleLimit = 40;
const exportNameLimit = 80;

/** Every run of white space becomes one space; no space at either end. */
export function collapseWhitespace(text: string): string {
  return text.replace(/\s+/gu, ' ').trim();
}

/** The title a chat takes from its first message: at most 40 characters, then "...". */
export function deriveChatTitle(message: string): string {
  const text = collapseWhitespace(message);
  if (!text) return newChatTitle;
  const points = Array.from(text);
  return points.length > derivedTitleLimit ? `${points.slice(0, derivedTitleLimit).join('')}...` : text;
}

/** The name the rename dialog submits, or the error shown under its field. */
export function checkChatName(input: string): { name: string } | { error: string } {
  const name = collapseWhitespace(input);
  return name ? { name } : { error: emptyChatNameError };
}

/** Whether sending `message` renames the chat the way the service does when it records it. */
export function titleAfterFirstMessage(chat: { title: string; customTitle?: boolean; messages: unknown[] }, message: string): string {
  if (chat.customTitle || chat.title !== newChatTitle || chat.messages.length > 0) return chat.title;
  return deriveChatTitle(message);
}

/** The file name (without ".md") offered when a chat is exported from a browser tab. */
export function exportFileName(title: string): string {
  const kept = Array.from(title, (ch) => (/[\p{L}\p{Nd} _-]/u.test(ch) ? ch : '-')).join('');
  const trimmed = kept.replace(/^[ .-]+|[ .-]+$/g, '');
  const cut = Array.from(trimmed).slice(0, exportNameLimit).join('');
  return cut || newChatTitle;
}
