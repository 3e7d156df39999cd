import type { ReactNode } from 'react';

/**
 * The error a field shows: a refused Save's message first, then the rule the text breaks, each
 * on its own line; null when there is nothing to say.
 */
export function fieldError(...messages: (string | null)[]): ReactNode {
  const shown = [...new Set(messages.filter((message): message is string => message !== null && message !== ''))];
  if (shown.length === 0) return null;
  return shown.map((message) => (
    <span key={message} style={{ display: 'block' }}>
      {message}
    </span>
  ));
}
