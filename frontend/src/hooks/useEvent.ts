import { useEffect, useRef } from 'react';
import { onReconnect, subscribe, type EventPayloads } from '../api';

/** Calls `handler` for every event `name` while the component is mounted. */
export function useEvent<K extends keyof EventPayloads>(name: K, handler: (payload: EventPayloads[K]) => void): void {
  const latest = useRef(handler);
  useEffect(() => {
    latest.current = handler;
  });
  useEffect(() => subscribe(name, (payload: EventPayloads[K]) => latest.current(payload)), [name]);
}

/** Calls `hook` when the event stream comes back after a lost connection (re-read status). */
export function useReconnect(hook: () => void): void {
  const latest = useRef(hook);
  useEffect(() => {
    latest.current = hook;
  });
  useEffect(() => onReconnect(() => latest.current()), []);
}
