import { fireEvent, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { renderStaticShell } from './prerender';

/** Puts the pre-rendered shell into the page as index.html would, running its inline script. */
function paintStaticShell(path: string) {
  window.history.replaceState(null, '', path);
  document.body.innerHTML = `<div id="root">${renderStaticShell()}</div>`;
  for (const script of document.querySelectorAll('#root script')) new Function(script.textContent ?? '')();
  return screen.getByRole('navigation', { name: 'Main navigation' });
}

const highlighted = (nav: HTMLElement) =>
  [...nav.querySelectorAll('[aria-current="page"]')].map((link) => link.textContent);

afterEach(() => {
  document.body.innerHTML = '';
  window.history.replaceState(null, '', '/');
});

describe('shell painted before the scripts load', () => {
  it('is the real navigation drawer', () => {
    const nav = paintStaticShell('/');
    expect(within(nav).getByText('Deploy Wizard')).toBeTruthy();
    for (const group of ['Workflow', 'Deployment', 'Utilities']) {
      expect(within(nav).getByRole('group', { name: group })).toBeTruthy();
    }
    for (const label of ['Setup', 'Scripts', 'Software', 'Templates', 'Olvi Agent', 'Flash USB', 'Settings']) {
      expect(within(nav).getByRole('button', { name: label })).toBeTruthy();
    }
    for (const label of ['Docs', 'Support']) {
      expect(within(nav).getByRole('link', { name: label }).getAttribute('href')).toMatch(/^https:\/\//);
    }
  });

  it.each([
    ['/', 'Setup'],
    ['/flashusb', 'Flash USB'],
    ['/templatecreate', 'Templates'],
    ['/scriptcreate', 'Scripts'],
    ['/software', 'Software'],
    ['/settings', 'Settings'],
    ['/diagnostics', 'Setup'],
  ])('at %s highlights %s', (path, entry) => {
    expect(highlighted(paintStaticShell(path))).toEqual([entry]);
  });

  it('moves the address to a clicked entry, so the page opened once the scripts run is that one', () => {
    const nav = paintStaticShell('/setup');
    fireEvent.click(within(nav).getByText('Flash USB'));
    expect(window.location.pathname).toBe('/flashusb');
    expect(highlighted(nav)).toEqual(['Flash USB']);

    fireEvent.click(within(nav).getByText('Docs'));
    expect(window.location.pathname).toBe('/flashusb');
  });
});
