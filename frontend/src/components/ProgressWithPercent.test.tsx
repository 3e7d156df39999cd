import { screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { renderWithMantine } from '../test/render';
import { ProgressWithPercent } from './ProgressWithPercent';

describe('ProgressWithPercent', () => {
  it.each([
    ['named after its label', undefined, 'Extracting win.iso'],
    ['named apart from its label', 'Preparing win.iso', 'Preparing win.iso'],
  ])('is %s', (_, name, accessibleName) => {
    renderWithMantine(<ProgressWithPercent value={40} running={false} label="Extracting win.iso" name={name} labelTestId="label" />);
    const bar = screen.getByRole('progressbar', { name: accessibleName });
    expect(bar.getAttribute('aria-valuenow')).toBe('40');
    expect(screen.getByTestId('label').textContent).toBe('Extracting win.iso');
  });
});
