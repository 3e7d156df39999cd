import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useSmoothedProgress } from './useSmoothedProgress';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('useSmoothedProgress', () => {
  it('creeps every 100 ms up to the cap, then follows a new report', () => {
    const { result, rerender } = renderHook(({ value, running }) => useSmoothedProgress(value, running), {
      initialProps: { value: 5, running: true },
    });
    expect(result.current).toBe(5);

    act(() => vi.advanceTimersByTime(300));
    expect(result.current).toBeCloseTo(5.3, 10);
    act(() => vi.advanceTimersByTime(5000));
    expect(result.current).toBeCloseTo(5.99, 10);

    rerender({ value: 42, running: true });
    expect(result.current).toBe(42);
    act(() => vi.advanceTimersByTime(100));
    expect(result.current).toBeCloseTo(42.1, 10);
  });

  it('shows the report as is when idle and starts a new run from the new report', () => {
    const { result, rerender } = renderHook(({ value, running }) => useSmoothedProgress(value, running), {
      initialProps: { value: 99, running: true },
    });
    act(() => vi.advanceTimersByTime(2000));
    expect(result.current).toBeCloseTo(99.99, 10);

    rerender({ value: 100, running: false });
    expect(result.current).toBe(100);

    rerender({ value: 0, running: true });
    expect(result.current).toBe(0);
    act(() => vi.advanceTimersByTime(100));
    expect(result.current).toBeCloseTo(0.1, 10);
  });
});
