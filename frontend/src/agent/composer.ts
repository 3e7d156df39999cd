// What the message box says and whether a text can be sent.

export interface ComposerState {
  /** The open chat has no messages yet. */
  emptyChat: boolean;
  /** The user asked to stop the response and it has not ended yet. */
  stopPending: boolean;
}

export function composerPlaceholder({ emptyChat, stopPending }: ComposerState): string {
  if (stopPending) return 'Stopping previous response...';
  return emptyChat ? 'Ask Olvi anything about Brevault...' : 'Message Olvi Agent...';
}

/** A message is sent only when it has text and no response is running. */
export function canSend(text: string, responding: boolean): boolean {
  return !responding && text.trim() !== '';
}

export const suggestionPrompts = [
  'Help me set up Brevault',
  'Did I set up Brevault properly?',
  'How do I inject the latest Windows update?',
  'Create a deployment script for new workstations',
] as const;

/** Context usage as the indicator shows it: a whole percent between 0 and 100. */
export function usagePercent(percent: number): number {
  if (!Number.isFinite(percent)) return 0;
  return Math.min(100, Math.max(0, Math.round(percent)));
}

/** Links in answers leave the program only when they are web addresses. */
export function isWebLink(href: string | undefined): href is string {
  return typeof href === 'string' && /^https?:\/\//i.test(href.trim());
}
