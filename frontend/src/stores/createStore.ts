// One value that lives as long as the window, shared by the screens that read it.
import { useSyncExternalStore } from 'react';

export interface Store<T> {
  get: () => T;
  /** Tells the listeners only when `next` is not the value already held. */
  set: (next: T) => void;
  /** Object values: merges `patch`; a patch that changes no field tells no one. */
  update: (patch: Partial<T>) => void;
  subscribe: (listener: () => void) => () => void;
  /** Back to the value the store was made with (tests). */
  reset: () => void;
}

export function createStore<T>(initial: T): Store<T> {
  let value = initial;
  const listeners = new Set<() => void>();

  const set = (next: T) => {
    if (Object.is(next, value)) return;
    value = next;
    listeners.forEach((listener) => listener());
  };

  return {
    get: () => value,
    set,
    update: (patch) => {
      const changed = (Object.keys(patch) as (keyof T)[]).some((key) => !Object.is(patch[key], value[key]));
      if (changed) set({ ...value, ...patch });
    },
    subscribe: (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    reset: () => set(initial),
  };
}

/**
 * The store's value, re-rendering on each change. `beforeStart` is what the pre-rendered shell
 * reads before the window has asked anything; without it that read is the current value.
 */
export function useStore<T>(store: Store<T>, beforeStart?: T): T {
  const readBeforeStart = beforeStart === undefined ? store.get : () => beforeStart;
  return useSyncExternalStore(store.subscribe, store.get, readBeforeStart);
}
