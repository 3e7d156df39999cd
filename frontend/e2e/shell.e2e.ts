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
const colorScheme = () => page.evaluate(() => document.documentElement.getAttribute('data-mantine-color-scheme'));

describe('shell', () => {
  it('renders the navigation drawer and the first page', async () => {
    await page.goto(`${program.origin}/`);
    await nav().getByText('Deploy Wizard').waitFor();
    for (const group of ['Workflow', 'Deployment', 'Utilities']) {
      expect(await nav().getByRole('group', { name: group }).isVisible()).toBe(true);
    }
    for (const label of ['Setup', 'Scripts', 'Templates', 'Olvi Agent', 'Flash USB', 'Docs', 'Support', 'Settings']) {
      expect(await nav().getByRole('button', { name: label, exact: true }).isVisible()).toBe(true);
    }
    await page.getByRole('heading', { name: 'Setup Deployment' }).waitFor();
    expect(await colorScheme()).toBe('dark');
    const background = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    expect(background).toBe('rgb(6, 7, 15)');
    await page.screenshot({ path: screenshotPath('shell-dark.png') });
  });

  it('moves between pages, keeps the page in the address and follows the history', async () => {
    await nav().getByRole('button', { name: 'Flash USB' }).click();
    await page.getByRole('heading', { name: 'Flash USB' }).waitFor();
    expect(new URL(page.url()).pathname).toBe('/flashusb');
    expect(await nav().getByRole('button', { name: 'Flash USB' }).getAttribute('aria-current')).toBe('page');

    await nav().getByRole('button', { name: 'Settings' }).click();
    await page.getByText('Change Theme').waitFor();
    expect(new URL(page.url()).pathname).toBe('/settings');

    await page.goBack();
    await page.getByRole('heading', { name: 'Flash USB' }).waitFor();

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
