import { render, screen } from '@testing-library/react';
import { Suspense } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { pageModule, type PageModule } from './pageModule';

function Greeting({ name }: { name: string }) {
  return <p>Hello {name}</p>;
}

const inSuspense = (page: PageModule<{ name: string }>) => (
  <Suspense fallback={<p>Loading page</p>}>
    <page.Component name="Ada" />
  </Suspense>
);

describe('pageModule', () => {
  it('renders a preloaded screen in the first commit, without the loader', async () => {
    const load = vi.fn(() => Promise.resolve(Greeting));
    const page = pageModule(load);
    await page.preload();

    render(inSuspense(page));
    expect(screen.getByText('Hello Ada')).toBeTruthy();
    expect(screen.queryByText('Loading page')).toBeNull();
    expect(load).toHaveBeenCalledTimes(1);
  });

  it('shows the loader for a screen not preloaded, and fetches its code once', async () => {
    let arrive: (component: typeof Greeting) => void = () => {};
    const load = vi.fn(() => new Promise<typeof Greeting>((resolve) => (arrive = resolve)));
    const page = pageModule(load);
    const preloading = page.preload();

    render(inSuspense(page));
    expect(screen.getByText('Loading page')).toBeTruthy();
    arrive(Greeting);
    await preloading;
    expect(await screen.findByText('Hello Ada')).toBeTruthy();
    expect(load).toHaveBeenCalledTimes(1);
  });

  it('asks again for code that failed to arrive', async () => {
    const load = vi
      .fn<() => Promise<typeof Greeting>>()
      .mockRejectedValueOnce(new Error('chunk failed'))
      .mockResolvedValue(Greeting);
    const page = pageModule(load);
    await expect(page.preload()).rejects.toThrow('chunk failed');

    await page.preload();
    render(inSuspense(page));
    expect(screen.getByText('Hello Ada')).toBeTruthy();
    expect(load).toHaveBeenCalledTimes(2);
  });
});
