// Template files the editor did not write: an empty name and an absent account list, as an older
// version or a hand-written file leaves them.
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openBrowser, startProgram, type Browser, type RunningProgram } from './harness';

let program: RunningProgram;
let browser: Browser;
let page: Page;
let templates: string;

beforeAll(async () => {
  program = await startProgram();
  templates = join(program.dataHome, 'Brevault', 'templates');
  mkdirSync(templates, { recursive: true });
  writeFileSync(
    join(templates, '.json'),
    JSON.stringify({ name: '', accounts: null, taskSequence: [], autoDownloadDrivers: false }, null, 2),
  );
  browser = await openBrowser(program);
  page = browser.page;
});

afterAll(async () => {
  await browser?.close();
  await program?.stop();
});

const heading = (name: string) => page.getByRole('heading', { name, exact: true });

describe('a template file with an empty name and no account list', () => {
  it('opens from the list, keeps the accounts absent and stores the new name as typed', async () => {
    await page.goto(`${program.origin}/templates`);
    await heading('Deployment Templates (1)').waitFor();
    await page.getByTestId('template-row').getByRole('button', { name: /^Actions for/ }).click();
    await page.getByRole('menuitem', { name: 'Edit' }).click();
    await heading('Edit template').waitFor();
    expect(new URL(page.url()).search).toBe('?name=');
    expect(await page.getByRole('textbox', { name: 'Template Name' }).inputValue()).toBe('');
    expect(await page.getByTestId('accounts-error').count()).toBe(0);

    await page.getByRole('textbox', { name: 'Template Name' }).fill('  lead');
    await page.getByRole('button', { name: 'Save' }).click();
    await heading('Deployment Templates (1)').waitFor();

    expect(existsSync(join(templates, '.json'))).toBe(false);
    const stored = JSON.parse(readFileSync(join(templates, '  lead.json'), 'utf8'));
    expect(stored).toEqual({ name: '  lead', accounts: null, taskSequence: [], autoDownloadDrivers: false });
  });
});
