// Whether an assistant API key is stored, as this window last read it. The Settings card
// changes it; the assistant screen reads it to choose between the chat and the "add a key" note.
import { HasAgentApiKey } from '../api';
import { createStore, useStore } from './createStore';

export type ApiKeyStatus = 'unknown' | 'saved' | 'missing' | 'unreadable';

const apiKeyStatus = createStore<ApiKeyStatus>('unknown');

export const setApiKeyStatus = (next: ApiKeyStatus): void => apiKeyStatus.set(next);

/** Asks the service again; a failed check is "unreadable", not "missing". */
export async function refreshApiKeyStatus(): Promise<ApiKeyStatus> {
  try {
    setApiKeyStatus((await HasAgentApiKey()) ? 'saved' : 'missing');
  } catch {
    setApiKeyStatus('unreadable');
  }
  return apiKeyStatus.get();
}

export const useApiKeyStatus = (): ApiKeyStatus => useStore(apiKeyStatus);

/** Back to a window that has read nothing (tests). */
export const resetApiKeyStatus = (): void => apiKeyStatus.reset();
