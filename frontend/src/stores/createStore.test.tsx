import { act, renderHook } from '@testing-library/react';
import { renderToString } from 'react-dom/server';
import { describe, expect, it, vi } from 'vitest';
import { createStore, useStore } from './createStore';

describe('createStore', () => {
  it('tells its listeners only about real changes', () => {
    const store = createStore(1);
    const listener = vi.fn();
    store.subscribe(listener);
    store.set(1);
    expect(listener).not.toHaveBeenCalled();
    store.set(2);
    expect(store.get()).toBe(2);
    expect(listener).toHaveBeenCalledTimes(1);
  });

  it('merges a patch into an object value, skipping one that changes nothing', () => {
    const store = createStore({ a: 1, b: 'x' });
    const listener = vi.fn();
    store.subscribe(listener);
    const before = store.get();
    store.update({ a: 1 });
    expect(store.get()).toBe(before);
    store.update({ b: 'y' });
    expect(store.get()).toEqual({ a: 1, b: 'y' });
    expect(before).toEqual({ a: 1, b: 'x' });
    expect(listener).toHaveBeenCalledTimes(1);
  });

  it('stops telling a listener once it unsubscribed', () => {
    const store = createStore('a');
    const kept = vi.fn();
    const dropped = vi.fn();
    store.subscribe(kept);
    const unsubscribe = store.subscribe(dropped);
    unsubscribe();
    store.set('b');
    expect(kept).toHaveBeenCalledTimes(1);
    expect(dropped).not.toHaveBeenCalled();
  });

  it('resets to its first value and tells the listeners that are still there', () => {
    const first = { n: 0 };
    const store = createStore(first);
    const listener = vi.fn();
    store.subscribe(listener);
    store.update({ n: 5 });
    store.reset();
    expect(store.get()).toBe(first);
    expect(listener).toHaveBeenCalledTimes(2);
  });
});

describe('useStore', () => {
  it('re-renders with each new value', () => {
    const store = createStore(0);
    const { result } = renderHook(() => useStore(store));
    expect(result.current).toBe(0);
    act(() => store.set(3));
    expect(result.current).toBe(3);
  });

  it.each([
    ['the current value without a first read', undefined, 'now'],
    ['the value given for the first read', 'before', 'before'],
  ])('pre-renders %s', (_, beforeStart, expected) => {
    const store = createStore('start');
    store.set('now');
    function Show() {
      return <span>{useStore(store, beforeStart)}</span>;
    }
    expect(renderToString(<Show />)).toBe(`<span>${expected}</span>`);
  });
});
