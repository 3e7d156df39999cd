// Whether a USB flash is running, as far as this window knows. The Flash screen sets it; the
// library screens read it to switch to read-only.
import { useSyncExternalStore } from 'react';

let inProgress = false;
const listeners = new Set<() => void>();

export function setFlashInProgress(next: boolean): void {
  if (next === inProgress) return;
  inProgress = next;
  listeners.forEach((listener) => listener());
}

export function isFlashInProgress(): boolean {
  return inProgress;
}

function subscribeFlash(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function useFlashInProgress(): boolean {
  return useSyncExternalStore(subscribeFlash, isFlashInProgress, isFlashInProgress);
}
