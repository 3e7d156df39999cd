import { describe, expect, it } from 'vitest';
import { formatRate, formatTimeLeft } from './transferText';

describe('copy pace', () => {
  it.each([
    [40_055_603, '38.2 MB/s'],
    [150 * 1024 * 1024, '150 MB/s'],
    [512 * 1024, '512 KB/s'],
    [1536, '1.5 KB/s'],
    [900, '900 B/s'],
    [Number.NaN, '0 B/s'],
  ])('%d bytes per second reads %s', (rate, text) => {
    expect(formatRate(rate)).toBe(text);
  });

  it.each([
    [0, 'about 1 s left'],
    [42, 'about 42 s left'],
    [59.4, 'about 59 s left'],
    [130, 'about 2 min left'],
  ])('%d seconds read %s', (seconds, text) => {
    expect(formatTimeLeft(seconds)).toBe(text);
  });
});
