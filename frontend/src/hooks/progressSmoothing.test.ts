import { describe, expect, it } from 'vitest';
import { smoothingLimit, smoothProgressStep } from './progressSmoothing';

describe('progress smoothing', () => {
  it.each([
    // shown, reported, next
    [0, 0, 0.1],
    [10, 10, 10.1],
    [10.95, 10, 10.99], // never beyond reported + 0.99
    [10.99, 10, 10.99],
    [3, 40, 40.1], // never behind the service
    [99.95, 99, 99.99], // capped until the service says 100
    [99.99, 99, 99.99],
    [99.99, 100, 100],
    [50, -5, 0.99], // out-of-range reports are clamped
    [0, 250, 100],
  ])('moves %d with %d reported to %d', (shown, reported, next) => {
    expect(smoothProgressStep(shown, reported)).toBeCloseTo(next, 10);
  });

  it('creeps by at most 0.1 a tick', () => {
    let shown = 20;
    for (let tick = 0; tick < 5; tick++) {
      const next = smoothProgressStep(shown, 20);
      expect(next - shown).toBeLessThanOrEqual(0.1 + 1e-9);
      shown = next;
    }
    expect(shown).toBeCloseTo(20.5, 10);
  });

  it('limits at 99.99 below 100 and at 100 when done', () => {
    expect(smoothingLimit(99.5)).toBeCloseTo(99.99, 10);
    expect(smoothingLimit(100)).toBe(100);
  });
});
