// Whether a USB flash is running, as far as this window knows. The flash run sets it; the
// library screens read it to switch to read-only.
import { createStore, useStore } from './createStore';

const flashInProgress = createStore(false);

export const setFlashInProgress = (next: boolean): void => flashInProgress.set(next);

export const isFlashInProgress = (): boolean => flashInProgress.get();

export const useFlashInProgress = (): boolean => useStore(flashInProgress);
