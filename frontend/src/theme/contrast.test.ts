import { mergeMantineTheme, DEFAULT_THEME } from '@mantine/core';
import { describe, expect, it } from 'vitest';
import { contrastRatio } from './contrast';
import { cssVariablesResolver, theme } from './theme';

describe('contrast', () => {
  it.each([
    ['#000000', '#ffffff', 21],
    ['#ffffff', '#000000', 21],
    ['#777777', '#777777', 1],
    ['#767676', '#ffffff', 4.54],
  ])('%s on %s is %d:1', (a, b, ratio) => {
    expect(contrastRatio(a, b)).toBeCloseTo(ratio, 2);
  });

  it('refuses colours it cannot read', () => {
    expect(() => contrastRatio('red', '#ffffff')).toThrow('not a #rrggbb colour');
  });

  it('keeps a disabled button readable in the dark theme', () => {
    const dark = cssVariablesResolver(mergeMantineTheme(DEFAULT_THEME, theme)).dark;
    const label = dark['--mantine-color-disabled-color'];
    const background = dark['--mantine-color-disabled'];
    expect(contrastRatio(label, background)).toBeGreaterThanOrEqual(3);
  });
});
