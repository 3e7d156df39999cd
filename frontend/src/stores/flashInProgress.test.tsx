import { act, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { setFlashInProgress, useFlashInProgress } from './flashInProgress';

afterEach(() => setFlashInProgress(false));

describe('useFlashInProgress', () => {
  it('starts false and follows every change', () => {
    const { result } = renderHook(() => useFlashInProgress());
    expect(result.current).toBe(false);
    act(() => setFlashInProgress(true));
    expect(result.current).toBe(true);
    act(() => setFlashInProgress(false));
    expect(result.current).toBe(false);
  });
});
