import { fireEvent, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { SettingsPage } from '../pages/SettingsPage';
import { renderWithMantine } from '../test/render';
import { colorModeKey, colorModeManager, readColorMode } from './colorMode';

describe('colour mode', () => {
  it.each([
    [null, 'dark'],
    ['light', 'light'],
    ['dark', 'dark'],
    ['auto', 'dark'],
    ['LIGHT', 'dark'],
  ])('reads stored %o as %s', (stored, mode) => {
    if (stored !== null) window.localStorage.setItem(colorModeKey, stored);
    expect(readColorMode()).toBe(mode);
  });

  it('is switched on the Settings page and stays switched for the next start', () => {
    const first = renderWithMantine(<SettingsPage />, colorModeManager());
    expect(screen.getByText('Change Theme')).toBeTruthy();
    expect(screen.getByText('Switch the application interface between light and dark color schemes.')).toBeTruthy();
    expect(document.documentElement.getAttribute('data-mantine-color-scheme')).toBe('dark');

    fireEvent.click(screen.getByRole('radio', { name: 'Light' }));
    expect(window.localStorage.getItem(colorModeKey)).toBe('light');
    expect(document.documentElement.getAttribute('data-mantine-color-scheme')).toBe('light');
    first.unmount();

    renderWithMantine(<SettingsPage />, colorModeManager());
    expect(document.documentElement.getAttribute('data-mantine-color-scheme')).toBe('light');
    expect((screen.getByRole('radio', { name: 'Light' }) as HTMLInputElement).checked).toBe(true);

    fireEvent.click(screen.getByRole('radio', { name: 'Dark' }));
    expect(window.localStorage.getItem(colorModeKey)).toBe('dark');
  });
});
