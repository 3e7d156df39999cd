import { useSyncExternalStore } from 'react';
import { isSessionEnded, onSessionEnded } from '../api';

/** True once the program refused this page's token. */
export function useSessionEnded(): boolean {
  return useSyncExternalStore(onSessionEnded, isSessionEnded, isSessionEnded);
}
