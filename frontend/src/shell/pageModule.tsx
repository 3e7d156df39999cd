import { lazy, type ComponentType } from 'react';

/** A screen and the means to have its code at hand before it opens. */
export interface PageModule<Props extends object> {
  /** Renders the screen; suspends only while its code is still on the way. */
  Component: ComponentType<Props>;
  /** Fetches the code; once it resolves, `Component` renders at once. */
  preload: () => Promise<void>;
}

/**
 * A screen loaded on first use, or ahead of time with `preload`. A screen that suspends on the
 * first render shows the loader and is then held back by React's fallback throttle (300 ms):
 * the screen in the address is preloaded, so that it renders in the first commit.
 */
export function pageModule<Props extends object>(load: () => Promise<ComponentType<Props>>): PageModule<Props> {
  let loaded: ComponentType<Props> | null = null;
  let loading: Promise<ComponentType<Props>> | null = null;
  const fetchCode = () => {
    loading ??= load().then(
      (component) => (loaded = component),
      (error: unknown) => {
        // A chunk that failed to arrive is asked for again next time.
        loading = null;
        throw error;
      },
    );
    return loading;
  };
  const Pending = lazy(() => fetchCode().then((component) => ({ default: component })));
  function Page(props: Props) {
    const Loaded = loaded;
    return Loaded ? <Loaded {...props} /> : <Pending {...props} />;
  }
  return { Component: Page, preload: () => fetchCode().then(() => undefined) };
}

/** A screen whose code is part of the entry chunk. */
export function includedPage<Props extends object>(Component: ComponentType<Props>): PageModule<Props> {
  return { Component, preload: () => Promise.resolve() };
}
