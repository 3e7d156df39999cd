// One shared Server-Sent Events connection for every subscriber. The browser's EventSource
// retries a dropped stream by itself; when it gives up (the stream was refused), the hub opens
// a fresh one after a pause. The server greets every connection with "hello", so a second
// "hello" means events may have been missed and screens should read their status again.
// Before a fresh stream the hub asks whether the program refused this page's token; if it did,
// the hub stops for good instead of knocking again every few seconds.

export type EventPayload = Record<string, unknown>;
export type EventHandler = (payload: EventPayload) => void;

export interface EventSourceLike {
  readonly readyState: number;
  addEventListener(type: string, listener: (event: MessageEvent) => void): void;
  close(): void;
}

export type EventSourceFactory = (url: string) => EventSourceLike;

/** Resolves true when the program refuses this page (its token is missing or stale). */
export type RefusalCheck = () => Promise<boolean>;

const CLOSED = 2;

function parsePayload(data: unknown): EventPayload {
  if (typeof data !== 'string' || data === '') return {};
  try {
    const value: unknown = JSON.parse(data);
    return value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as EventPayload) : {};
  } catch {
    return {};
  }
}

export class EventHub {
  private source: EventSourceLike | null = null;
  private readonly handlers = new Map<string, Set<EventHandler>>();
  private readonly reconnectHooks = new Set<() => void>();
  private greetings = 0;
  private retryTimer: ReturnType<typeof setTimeout> | null = null;
  private readonly url: string;
  private readonly factory: EventSourceFactory;
  private readonly retryDelayMs: number;
  private readonly refused: RefusalCheck;
  private stopped = false;

  constructor(url: string, factory: EventSourceFactory, retryDelayMs = 2000, refused: RefusalCheck = async () => false) {
    this.url = url;
    this.factory = factory;
    this.retryDelayMs = retryDelayMs;
    this.refused = refused;
  }

  subscribe(name: string, handler: EventHandler): () => void {
    let set = this.handlers.get(name);
    if (!set) {
      set = new Set();
      this.handlers.set(name, set);
      this.source?.addEventListener(name, this.dispatch);
    }
    set.add(handler);
    this.ensureConnected();
    return () => {
      set.delete(handler);
    };
  }

  /** True once the service has greeted a connection (subscribers may join after the greeting). */
  get greeted(): boolean {
    return this.greetings > 0;
  }

  /** Runs `hook` after the connection was lost and opened again. */
  onReconnect(hook: () => void): () => void {
    this.reconnectHooks.add(hook);
    this.ensureConnected();
    return () => {
      this.reconnectHooks.delete(hook);
    };
  }

  close(): void {
    if (this.retryTimer) clearTimeout(this.retryTimer);
    this.retryTimer = null;
    this.source?.close();
    this.source = null;
  }

  /** Closes the stream and never opens another (the session ended). */
  stop(): void {
    this.stopped = true;
    this.close();
  }

  private ensureConnected(): void {
    if (!this.stopped && !this.source && !this.retryTimer) this.connect();
  }

  private connect(): void {
    const source = this.factory(this.url);
    this.source = source;
    source.addEventListener('hello', this.greet);
    for (const name of this.handlers.keys()) source.addEventListener(name, this.dispatch);
    source.addEventListener('error', () => {
      if (source.readyState !== CLOSED || this.source !== source) return;
      source.close();
      this.source = null;
      void this.refused()
        .catch(() => false)
        .then((refused) => {
          if (refused) this.stop();
          if (this.stopped || this.source || this.retryTimer) return;
          this.retryTimer = setTimeout(() => {
            this.retryTimer = null;
            if (!this.stopped) this.connect();
          }, this.retryDelayMs);
        });
    });
  }

  private readonly greet = (): void => {
    this.greetings += 1;
    if (this.greetings < 2) return;
    for (const hook of [...this.reconnectHooks]) {
      try {
        hook();
      } catch (error) {
        console.error('reconnect hook failed', error);
      }
    }
  };

  private readonly dispatch = (event: MessageEvent): void => {
    const set = this.handlers.get(event.type);
    if (!set || set.size === 0) return;
    const payload = parsePayload(event.data);
    for (const handler of [...set]) {
      try {
        handler(payload);
      } catch (error) {
        console.error(`handler of "${event.type}" failed`, error);
      }
    }
  };
}
