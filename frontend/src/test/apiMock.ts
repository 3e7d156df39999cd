// The one mock of the service client for front-end unit tests. In a test file:
//
//   vi.mock('../../api', async (original) => (await import('../../test/apiMock')).mockApi(original));
//
// Every service and shell call becomes a vi.fn() (answer it with vi.mocked(api.X)...), types and
// helpers stay real, and events are delivered with emit().
import { afterEach, vi } from 'vitest';
import type * as Api from '../api';

type Handler = (payload: unknown) => void;

const handlers = new Map<string, Set<Handler>>();
const reconnectHooks = new Set<() => void>();

// Exported values of the client that are not calls of the service.
const keptAsIs = new Set(['ApiError']);

export async function mockApi(original: () => Promise<typeof Api>): Promise<typeof Api> {
  const actual = await original();
  const mocked: Record<string, unknown> = { ...actual };
  for (const [name, value] of Object.entries(actual)) {
    if (typeof value === 'function' && /^[A-Z]/.test(name) && !keptAsIs.has(name)) mocked[name] = vi.fn(async () => undefined);
  }
  mocked.subscribe = vi.fn((name: string, handler: Handler) => {
    let set = handlers.get(name);
    if (!set) handlers.set(name, (set = new Set()));
    set.add(handler);
    return () => set.delete(handler);
  });
  mocked.onReconnect = vi.fn((hook: () => void) => {
    reconnectHooks.add(hook);
    return () => reconnectHooks.delete(hook);
  });
  return mocked as typeof Api;
}

/** Delivers an event to every subscriber of `name`. */
export function emit(name: string, payload: unknown = {}): void {
  for (const handler of [...(handlers.get(name) ?? [])]) handler(payload);
}

/** True while someone listens to `name`. */
export function isSubscribed(name: string): boolean {
  return (handlers.get(name)?.size ?? 0) > 0;
}

/** Runs the hooks a regained event stream runs. */
export function reconnect(): void {
  for (const hook of [...reconnectHooks]) hook();
}

afterEach(() => {
  handlers.clear();
  reconnectHooks.clear();
});
