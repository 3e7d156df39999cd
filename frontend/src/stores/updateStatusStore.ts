// The update status as this window last read it, shared by the Settings screen, the navigation
// badge and the update notice. The shell keeps it fresh: one read at start, one after every step
// the updater reports, one when the event stream comes back.
import { useEffect } from 'react';
import { GetUpdateStatus, onReconnect, subscribe, type EventName, type UpdateStatus } from '../api';
import { createStore, useStore } from './createStore';

export const updaterEvents = [
  'updater:check-started',
  'updater:no-update',
  'updater:update-available',
  'updater:download-started',
  'updater:download-progress',
  'updater:verifying',
  'updater:installing',
  'updater:update-ready',
  'updater:error',
] as const satisfies readonly EventName[];

export interface UpdateStatusSnapshot {
  /** Null until the first read succeeds. */
  status: UpdateStatus | null;
  /** The latest read failed. */
  readFailed: boolean;
  /** Versions whose notice the user has dismissed in this window. */
  dismissed: ReadonlySet<string>;
}

const initial: UpdateStatusSnapshot = { status: null, readFailed: false, dismissed: new Set() };
const store = createStore(initial);
let requested = 0;
let applied = 0;

/** Reads the status again. Reads overlap while a download reports progress: a late answer to an older read is dropped. */
export async function refreshUpdateStatus(): Promise<void> {
  const ticket = ++requested;
  let next: Partial<UpdateStatusSnapshot>;
  try {
    next = { status: await GetUpdateStatus(), readFailed: false };
  } catch {
    next = { readFailed: true };
  }
  if (ticket < applied) return;
  applied = ticket;
  store.update(next);
}

export function dismissUpdateNotice(version: string): void {
  const { dismissed } = store.get();
  if (dismissed.has(version)) return;
  store.update({ dismissed: new Set([...dismissed, version]) });
}

export function useUpdateStatus(): UpdateStatusSnapshot {
  // The shell painted ahead of time has read nothing yet.
  return useStore(store, initial);
}

/** Mounted once by the shell: keeps the shared status current while the window is open. */
export function useUpdateStatusWatch(): void {
  useEffect(() => {
    const refresh = () => void refreshUpdateStatus();
    const stops = updaterEvents.map((name) => subscribe(name, refresh));
    stops.push(onReconnect(refresh));
    refresh();
    return () => stops.forEach((stop) => stop());
  }, []);
}

/** Back to a window that has read nothing (tests). */
export function resetUpdateStatusStore(): void {
  store.reset();
  requested = 0;
  applied = 0;
}
