// The colour mode is the user's one setting kept by the front end itself.
import type { MantineColorScheme, MantineColorSchemeManager } from '@mantine/core';

export type ColorMode = 'light' | 'dark';

export const colorModeKey = 'brevault.colorMode';
export const defaultColorMode: ColorMode = 'dark';

function isColorMode(value: unknown): value is ColorMode {
  return value === 'light' || value === 'dark';
}

export function readColorMode(storage: Storage = window.localStorage): ColorMode {
  try {
    const stored = storage.getItem(colorModeKey);
    return isColorMode(stored) ? stored : defaultColorMode;
  } catch {
    return defaultColorMode;
  }
}

export function writeColorMode(mode: ColorMode, storage: Storage = window.localStorage): void {
  try {
    storage.setItem(colorModeKey, mode);
  } catch {
    // Storage can be unavailable (private mode); the choice then lasts for this page only.
  }
}

/** Mantine's colour scheme kept under our key, with only "light" and "dark" stored. */
export function colorModeManager(storage: Storage = window.localStorage): MantineColorSchemeManager {
  let listener: ((event: StorageEvent) => void) | null = null;
  return {
    get: () => readColorMode(storage),
    set: (value: MantineColorScheme) => {
      if (isColorMode(value)) writeColorMode(value, storage);
    },
    subscribe: (onUpdate) => {
      listener = (event) => {
        if (event.storageArea === storage && event.key === colorModeKey && isColorMode(event.newValue)) {
          onUpdate(event.newValue);
        }
      };
      window.addEventListener('storage', listener);
    },
    unsubscribe: () => {
      if (listener) window.removeEventListener('storage', listener);
      listener = null;
    },
    clear: () => {
      try {
        storage.removeItem(colorModeKey);
      } catch {
        // nothing stored
      }
    },
  };
}
