// Where notifications appear, and the editors' headings, errors and links, at the window sizes
// technicians use.
import type { Locator, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openBrowser, screenshotBothThemes, startProgram, type Browser, type RunningProgram } from './harness';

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

const heading = (name: string | RegExp) => page.getByRole('heading', { name, exact: typeof name === 'string' });

type Box = { x: number; y: number; width: number; height: number };

async function box(locator: Locator): Promise<Box> {
  const found = await locator.boundingBox();
  if (!found) throw new Error('element is not shown');
  return found;
}

function overlaps(a: Box, b: Box): boolean {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

/** Waits for the one notification and checks it leaves each of `kept` uncovered. */
async function expectNotificationClearOf(kept: Record<string, Locator>): Promise<void> {
  const notification = page.locator('.mantine-Notification-root').first();
  await notification.waitFor();
  // Wait for its entry transition to end, so the box is where it stays.
  await page.waitForFunction(() => {
    const element = document.querySelector('.mantine-Notification-root');
    return element !== null && element.getAnimations({ subtree: true }).length === 0;
  });
  const shown = await box(notification);
  for (const [name, locator] of Object.entries(kept)) {
    expect(overlaps(shown, await box(locator)), `the notification covers ${name}`).toBe(false);
  }
}

describe.each([
  [1024, 700],
  [1600, 900],
])('notifications at %dx%d', (width, height) => {
  it('cover no title or main button of an editor or a list', async () => {
    await page.setViewportSize({ width, height });
    await page.goto(`${program.origin}/scriptcreate`);
    await heading('New script').waitFor();
    // A script without code is refused by the service: a failure notification.
    const name = `Fresh ${width}`;
    await page.getByRole('textbox', { name: 'Script Name' }).fill(name);
    await page.getByRole('button', { name: 'Save' }).click();
    await page.locator('.mantine-Notification-root').getByText('script code is required', { exact: false }).waitFor();
    await expectNotificationClearOf({
      'the heading': heading('New script'),
      'Save': page.getByRole('button', { name: 'Save' }),
      'Cancel': page.getByRole('button', { name: 'Cancel' }),
    });
    if (width === 1024) await screenshotBothThemes(page, `notification-editor-${width}`);
    await page.locator('.mantine-Notification-root').getByRole('button', { name: 'Dismiss notification' }).click();
    await page.locator('.mantine-Notification-root').waitFor({ state: 'detached' });

    await page.locator('.cm-content').click();
    await page.keyboard.type('Write-Host fresh');
    await page.getByRole('button', { name: 'Save' }).click();
    await heading(/^Scripts \(/).waitFor();
    await page.getByText(`Script "${name}" saved.`).waitFor();
    await expectNotificationClearOf({
      'the heading': heading(/^Scripts \(/),
      'Create': page.getByRole('button', { name: 'Create', exact: true }),
    });
    if (width === 1024) await screenshotBothThemes(page, `notification-list-${width}`);
  });
});

describe('the template editor', () => {
  it('shows every problem after one Save, and points an empty software list to Software', async () => {
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.goto(`${program.origin}/templatecreate`);
    await heading('New template').waitFor();
    await page.getByRole('textbox', { name: 'Template Name' }).fill('Bad/Name');
    await page.getByRole('button', { name: 'Save' }).click();
    await page.getByText('A valid template name is required to save the template.').waitFor();
    await page.getByText('Username is required').waitFor();
    await page.getByText('Password is required').waitFor();
    expect(await page.locator('.mantine-Notification-root').count()).toBe(0);
    await screenshotBothThemes(page, 'template-errors-one-round');

    await page.getByRole('button', { name: 'Add software' }).click();
    const picker = page.getByRole('dialog', { name: 'Add Software' });
    await picker.getByText('No downloaded software available.').waitFor();
    // Disabled "Add selected" beside the link: the dark theme's disabled label is readable.
    await screenshotBothThemes(page, 'template-empty-software');
    await picker.getByRole('button', { name: 'Download software on the Software page' }).click();
    await page.getByRole('button', { name: 'Leave without saving' }).click();
    await page.waitForURL(`${program.origin}/software`);
  });
});
