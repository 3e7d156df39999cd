// The colour mode is the user's one setting kept by the front end itself. "System" (Mantine's
// "auto") follows the desktop and is stored as no value, so only "light" and "dark" are ever kept.
import type { MantineColorScheme, MantineColorSchemeManager } from '@mantine/core';

export type ColorMode = 'light' | 'dark' | 'auto';

export const colorModeKey = 'brevault.colorMode';
export const defaultColorMode: ColorMode = 'auto';

function isStoredMode(value: unknown): value is 'light' | 'dark' {
  return value === 'light' || value === 'dark';
}

export function readColorMode(storage: Storage = window.localStorage): ColorMode {
  try {
    const stored = storage.getItem(colorModeKey);
    return isStoredMode(stored) ? stored : defaultColorMode;
  } catch {
    return defaultColorMode;
  }
}

export function writeColorMode(mode: ColorMode, storage: Storage = window.localStorage): void {
  try {
    if (isStoredMode(mode)) storage.setItem(colorModeKey, mode);
    else storage.removeItem(colorModeKey);
  } catch {
    // Storage can be unavailable (private mode); the choice then lasts for this page only.
  }
}

/** Mantine's colour scheme kept under our key; "auto" removes the key. */
export function colorModeManager(storage: Storage = window.localStorage): MantineColorSchemeManager {
  let listener: ((event: StorageEvent) => void) | null = null;
  return {
    get: () => readColorMode(storage),
    set: (value: MantineColorScheme) => writeColorMode(value, storage),
    subscribe: (onUpdate) => {
      listener = (event) => {
        if (event.storageArea === storage && event.key === colorModeKey) {
          onUpdate(isStoredMode(event.newValue) ? event.newValue : 'auto');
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
