import { fireEvent, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { SettingsPage } from '../pages/SettingsPage';
import { renderWithMantine } from '../test/render';
import { colorModeKey, colorModeManager, readColorMode } from './colorMode';

const scheme = () => document.documentElement.getAttribute('data-mantine-color-scheme');
const radio = (name: string) => screen.getByRole('radio', { name }) as HTMLInputElement;

describe('colour mode', () => {
  it.each([
    [null, 'auto'],
    ['light', 'light'],
    ['dark', 'dark'],
    ['auto', 'auto'],
    ['LIGHT', 'auto'],
  ])('reads stored %o as %s', (stored, mode) => {
    if (stored !== null) window.localStorage.setItem(colorModeKey, stored);
    expect(readColorMode()).toBe(mode);
  });

  it('follows the system until the user picks a mode on Settings, and keeps it for the next start', () => {
    // The test desktop prefers light (matchMedia answers no to "dark").
    const first = renderWithMantine(<SettingsPage />, colorModeManager(), 'auto');
    expect(screen.getByText('Change Theme')).toBeTruthy();
    expect(radio('System').checked).toBe(true);
    expect(scheme()).toBe('light');

    fireEvent.click(radio('Dark'));
    expect(window.localStorage.getItem(colorModeKey)).toBe('dark');
    expect(scheme()).toBe('dark');
    first.unmount();

    const second = renderWithMantine(<SettingsPage />, colorModeManager(), 'auto');
    expect(scheme()).toBe('dark');
    expect(radio('Dark').checked).toBe(true);

    fireEvent.click(radio('System'));
    expect(window.localStorage.getItem(colorModeKey)).toBeNull();
    expect(scheme()).toBe('light');
    second.unmount();
  });
});
