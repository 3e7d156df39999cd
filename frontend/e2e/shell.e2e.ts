import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openBrowser, screenshotPath, startProgram, type Browser, type RunningProgram } from './harness';

let program: RunningProgram;
let browser: Browser;
let page: Page;

beforeAll(async () => {
  program = await startProgram();
  browser = await openBrowser(program);
  page = browser.page;
});

afterAll(async () => {
  await browser?.close();
  await program?.stop();
});

const nav = () => page.getByRole('navigation', { name: 'Main navigation' });

/** WCAG contrast ratio of two CSS rgb() colours. */
function contrast(first: string, second: string): number {
  const luminance = (color: string) => {
    const [r, g, b] = (color.match(/\d+(\.\d+)?/g) ?? []).slice(0, 3).map((part) => {
      const value = Number(part) / 255;
      return value <= 0.03928 ? value / 12.92 : ((value + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const [light, dark] = [luminance(first), luminance(second)].sort((a, b) => b - a);
  return (light + 0.05) / (dark + 0.05);
}
const colorScheme = () => page.evaluate(() => document.documentElement.getAttribute('data-mantine-color-scheme'));

describe('shell', () => {
  it('renders the navigation drawer and the first page', async () => {
    await page.goto(`${program.origin}/`);
    await nav().getByText('Deploy Wizard').waitFor();
    for (const group of ['Workflow', 'Deployment', 'Utilities']) {
      expect(await nav().getByRole('group', { name: group }).isVisible()).toBe(true);
    }
    for (const label of ['Setup', 'Scripts', 'Software', 'Templates', 'Olvi Agent', 'Flash USB', 'Settings']) {
      expect(await nav().getByRole('button', { name: label, exact: true }).isVisible()).toBe(true);
    }
    // In a browser tab the outside pages are ordinary links.
    for (const label of ['Docs', 'Support']) {
      const link = nav().getByRole('link', { name: label, exact: true });
      expect(await link.getAttribute('target')).toBe('_blank');
      expect(await link.getAttribute('href')).toMatch(/^https:\/\//);
    }
    await page.getByRole('heading', { name: 'Setup Deployment', level: 1 }).waitFor();
    expect(await page.getByRole('heading', { level: 1 }).count()).toBe(1);

    // The colour mode follows the desktop until the user picks one.
    expect(await colorScheme()).toBe('light');
    await page.emulateMedia({ colorScheme: 'dark' });
    await page.waitForFunction(() => document.documentElement.getAttribute('data-mantine-color-scheme') === 'dark');
    const background = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    expect(background).toBe('rgb(6, 7, 15)');
    await page.screenshot({ path: screenshotPath('shell-dark.png') });
  });

  it('moves between pages, keeps the page in the address and follows the history', async () => {
    await nav().getByRole('button', { name: 'Flash USB' }).click();
    await page.getByRole('heading', { name: 'Flash USB', exact: true }).waitFor();
    expect(new URL(page.url()).pathname).toBe('/flashusb');
    expect(await nav().getByRole('button', { name: 'Flash USB' }).getAttribute('aria-current')).toBe('page');

    await nav().getByRole('button', { name: 'Settings' }).click();
    await page.getByText('Change Theme').waitFor();
    expect(new URL(page.url()).pathname).toBe('/settings');

    await page.goBack();
    await page.getByRole('heading', { name: 'Flash USB', exact: true }).waitFor();

    await page.goto(`${program.origin}/templates`);
    await page.getByRole('heading', { name: 'Deployment Templates' }).waitFor();
    expect(await nav().getByRole('button', { name: 'Templates' }).getAttribute('aria-current')).toBe('page');
  });

  it('keeps the chosen colour mode across reloads', async () => {
    await page.goto(`${program.origin}/settings`);
    await page.getByText('Switch the application interface between light and dark color schemes.').waitFor();
    await page.getByText('Light', { exact: true }).click();
    await page.waitForFunction(() => document.documentElement.getAttribute('data-mantine-color-scheme') === 'light');
    expect(await page.evaluate(() => localStorage.getItem('brevault.colorMode'))).toBe('light');

    await page.reload();
    await page.getByText('Change Theme').waitFor();
    expect(await colorScheme()).toBe('light');
    await page.goto(`${program.origin}/setup`);
    await page.getByRole('heading', { name: 'Setup Deployment' }).waitFor();
    await page.screenshot({ path: screenshotPath('shell-light.png') });

    await page.goto(`${program.origin}/settings`);
    await page.getByText('Dark', { exact: true }).click();
    await page.reload();
    await page.getByText('Change Theme').waitFor();
    expect(await colorScheme()).toBe('dark');

    // Back to the system's mode: nothing stored, the desktop decides again.
    await page.getByText('System', { exact: true }).click();
    expect(await page.evaluate(() => localStorage.getItem('brevault.colorMode'))).toBeNull();
    await page.emulateMedia({ colorScheme: 'light' });
    await page.waitForFunction(() => document.documentElement.getAttribute('data-mantine-color-scheme') === 'light');
  });

  it('draws a keyboard focus ring with at least 3:1 contrast in both themes', async () => {
    await page.goto(`${program.origin}/setup`);
    await page.getByRole('heading', { name: 'Setup Deployment' }).waitFor();
    for (const scheme of ['light', 'dark'] as const) {
      await page.emulateMedia({ colorScheme: scheme });
      await page.waitForFunction((wanted) => document.documentElement.getAttribute('data-mantine-color-scheme') === wanted, scheme);
      await nav().getByRole('button', { name: 'Setup', exact: true }).focus();
      await page.keyboard.press('Tab');
      const ring = await page.evaluate(() => {
        const element = document.activeElement as HTMLElement;
        const style = getComputedStyle(element);
        return { outline: style.outlineColor, width: style.outlineWidth, style: style.outlineStyle, background: getComputedStyle(document.body).backgroundColor };
      });
      expect(ring.style).toBe('solid');
      expect(Number.parseFloat(ring.width)).toBeGreaterThanOrEqual(2);
      expect(contrast(ring.outline, ring.background), scheme).toBeGreaterThanOrEqual(3);
      await page.screenshot({ path: screenshotPath(`focus-ring-${scheme}.png`) });
    }
    await page.emulateMedia({ colorScheme: 'light' });
  });

  it('delivers an event emitted by the service to a subscribed screen', async () => {
    await page.goto(`${program.origin}/diagnostics`);
    await page.getByRole('heading', { name: 'Diagnostics' }).waitFor();
    const files = ['/tmp/drivers/net.inf', '/tmp/drivers/storage'];
    // Give the event stream its first connection before the service emits.
    await page.getByTestId('stream-state').getByText('Connected').waitFor();
    const answer = await page.evaluate(async (paths) => {
      const response = await fetch('/api/shell/RouteDrop', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify([paths, 'winpe-drivers-drop-zone']),
      });
      return response.json();
    }, files);
    expect(answer).toEqual({ result: null });

    const row = page.getByTestId('event-table').getByRole('row', { name: /winpe-drivers:dropped/ });
    await row.waitFor();
    expect(await row.textContent()).toContain(JSON.stringify({ files }));
    expect(await page.getByTestId('event-table').getByText('script-assets:dropped').count()).toBe(0);
  });

  it('picks a file with the in-page browser and hands it to a drop zone', async () => {
    const folder = mkdtempSync(join(tmpdir(), 'brevault-pick-'));
    mkdirSync(join(folder, 'images'));
    writeFileSync(join(folder, 'images', 'Win11_24H2.iso'), 'not really an ISO');
    writeFileSync(join(folder, 'images', 'notes.txt'), 'hello');
    try {
      await page.goto(`${program.origin}/diagnostics`);
      await page.getByRole('button', { name: 'Open file…' }).click();
      const dialog = page.getByRole('dialog', { name: 'Choose for diagnostics' });
      await dialog.waitFor();

      const pathBar = dialog.getByRole('textbox', { name: 'Folder path' });
      await pathBar.fill(folder);
      await pathBar.press('Enter');
      const list = dialog.getByRole('listbox', { name: 'Folder contents' });
      await list.getByRole('option', { name: 'images' }).dblclick();

      await list.getByRole('option', { name: 'Win11_24H2.iso' }).waitFor();
      expect(await list.getByRole('option', { name: 'notes.txt' }).count()).toBe(0); // filtered to ISO files

      await list.focus();
      await page.keyboard.press('Home'); // the keyboard cursor selects the ISO
      expect(await dialog.getByRole('button', { name: 'Open', exact: true }).isEnabled()).toBe(true);
      await page.screenshot({ path: screenshotPath('file-browser-dark.png') });
      await page.keyboard.press('Enter');
      await dialog.waitFor({ state: 'hidden' });
      const chosen = join(folder, 'images', 'Win11_24H2.iso');
      expect((await page.getByTestId('chosen-paths').textContent())?.trim()).toBe(chosen);

      await page.getByRole('button', { name: 'Send to drop zone' }).click();
      const row = page.getByTestId('event-table').getByRole('row', { name: /winpe-drivers:dropped/ });
      await row.waitFor();
      expect(await row.textContent()).toContain(JSON.stringify({ files: [chosen] }));
    } finally {
      rmSync(folder, { recursive: true, force: true });
    }
  });
});
