// Whether an assistant API key is stored, as this window last read it. The Settings card
// changes it; the assistant screen reads it to choose between the chat and the "add a key" note.
import { useSyncExternalStore } from 'react';
import { HasAgentApiKey } from '../api';

export type ApiKeyStatus = 'unknown' | 'saved' | 'missing' | 'unreadable';

let status: ApiKeyStatus = 'unknown';
const listeners = new Set<() => void>();

export function setApiKeyStatus(next: ApiKeyStatus): void {
  if (next === status) return;
  status = next;
  listeners.forEach((listener) => listener());
}

/** Asks the service again; a failed check is "unreadable", not "missing". */
export async function refreshApiKeyStatus(): Promise<ApiKeyStatus> {
  try {
    setApiKeyStatus((await HasAgentApiKey()) ? 'saved' : 'missing');
  } catch {
    setApiKeyStatus('unreadable');
  }
  return status;
}

function subscribeStatus(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

const read = () => status;

export function useApiKeyStatus(): ApiKeyStatus {
  return useSyncExternalStore(subscribeStatus, read, read);
}

/** Back to a window that has read nothing (tests). */
export function resetApiKeyStatus(): void {
  status = 'unknown';
}
