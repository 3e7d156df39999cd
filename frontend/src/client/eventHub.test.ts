import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { EventHub, type EventSourceLike } from './eventHub';

class FakeSource implements EventSourceLike {
  readyState = 1;
  closed = false;
  private listeners = new Map<string, ((event: MessageEvent) => void)[]>();

  addEventListener(type: string, listener: (event: MessageEvent) => void): void {
    this.listeners.set(type, [...(this.listeners.get(type) ?? []), listener]);
  }

  close(): void {
    this.closed = true;
    this.readyState = 2;
  }

  emit(type: string, data = '{}'): void {
    for (const listener of this.listeners.get(type) ?? []) listener(new MessageEvent(type, { data }));
  }

  failFor(readyState: number): void {
    this.readyState = readyState;
    this.emit('error');
  }
}

describe('EventHub', () => {
  let sources: FakeSource[];
  let hub: EventHub;

  beforeEach(() => {
    vi.useFakeTimers();
    sources = [];
    hub = new EventHub('/api/events', () => {
      const source = new FakeSource();
      sources.push(source);
      return source;
    }, 1000);
  });

  afterEach(() => {
    hub.close();
    vi.useRealTimers();
  });

  it('shares one connection and hands each event to the subscribers of its name', () => {
    const dropped = vi.fn();
    const other = vi.fn();
    hub.subscribe('winpe-drivers:dropped', dropped);
    hub.subscribe('script-assets:dropped', other);
    expect(sources).toHaveLength(1);

    sources[0].emit('winpe-drivers:dropped', JSON.stringify({ files: ['/tmp/a.inf'] }));
    expect(dropped).toHaveBeenCalledWith({ files: ['/tmp/a.inf'] });
    expect(other).not.toHaveBeenCalled();
  });

  it('registers names subscribed after the connection opened, and stops after unsubscribe', () => {
    hub.subscribe('hello', () => {});
    const progress = vi.fn();
    const stop = hub.subscribe('flash-progress', progress);
    sources[0].emit('flash-progress', '{"stage":"copy","progress":40,"message":"m"}');
    stop();
    sources[0].emit('flash-progress', '{"stage":"copy","progress":50,"message":"m"}');
    expect(progress).toHaveBeenCalledTimes(1);
    expect(progress).toHaveBeenCalledWith({ stage: 'copy', progress: 40, message: 'm' });
  });

  it('gives malformed payloads as an empty object and keeps going when a handler throws', () => {
    const seen: unknown[] = [];
    hub.subscribe('delete-iso:log', () => {
      throw new Error('boom');
    });
    hub.subscribe('delete-iso:log', (payload) => seen.push(payload));
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
    sources[0].emit('delete-iso:log', 'not json');
    sources[0].emit('delete-iso:log', '[1,2]');
    expect(seen).toEqual([{}, {}]);
    consoleError.mockRestore();
  });

  it('runs reconnect hooks on a later greeting only, including after the browser retried by itself', () => {
    const reread = vi.fn();
    hub.onReconnect(reread);
    sources[0].emit('hello');
    expect(reread).not.toHaveBeenCalled();

    sources[0].failFor(0); // CONNECTING: the browser retries on its own
    expect(sources).toHaveLength(1);
    sources[0].emit('hello');
    expect(reread).toHaveBeenCalledTimes(1);
  });

  it('opens a fresh stream after a dropped one, with every subscription and the hook', async () => {
    const reread = vi.fn();
    const dropped = vi.fn();
    hub.onReconnect(reread);
    hub.subscribe('script-assets:dropped', dropped);
    sources[0].emit('hello');

    sources[0].failFor(2); // CLOSED: the browser gave up
    expect(sources[0].closed).toBe(true);
    await vi.advanceTimersByTimeAsync(999);
    expect(sources).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(sources).toHaveLength(2);

    sources[1].emit('hello');
    expect(reread).toHaveBeenCalledTimes(1);
    sources[1].emit('script-assets:dropped', '{"files":["/x"]}');
    expect(dropped).toHaveBeenCalledWith({ files: ['/x'] });
  });

  it('stops for good when the program refuses the page, even for later subscribers', async () => {
    const refusedHub = new EventHub(
      '/api/events',
      () => {
        const source = new FakeSource();
        sources.push(source);
        return source;
      },
      1000,
      async () => true,
    );
    refusedHub.subscribe('scripts:changed', () => {});
    const opened = sources.length;
    sources[opened - 1].failFor(2);
    await vi.advanceTimersByTimeAsync(60_000);
    refusedHub.subscribe('flash-progress', () => {});
    refusedHub.onReconnect(() => {});
    expect(sources).toHaveLength(opened);
  });
});
