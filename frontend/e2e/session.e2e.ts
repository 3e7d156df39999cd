// A page the program no longer accepts (opened without its address, or kept from an earlier run)
// says so once and stops knocking; an editor's unsaved text outlives the refusal. Two programs on
// one machine keep their own sessions in one browser.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium, type BrowserContext, type Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  callService,
  chromiumArgs,
  chromiumPath,
  screenshotBothThemes,
  startProgram,
  type RunningProgram,
} from './harness';

let program: RunningProgram;
let context: BrowserContext;
let profile: string;

beforeAll(async () => {
  program = await startProgram();
  profile = mkdtempSync(join(tmpdir(), 'brevault-chromium-'));
  context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath,
    headless: true,
    args: chromiumArgs,
    viewport: { width: 1280, height: 800 },
  });
});

afterAll(async () => {
  await context?.close();
  if (profile) rmSync(profile, { recursive: true, force: true });
  await program?.stop();
});

/** The session cookie of `running`: named after its port, as cookies ignore the port. */
function cookieName(running: RunningProgram): string {
  return `brevault_token_${new URL(running.origin).port}`;
}

/** Opens `path` with the clock under the test's control and counts the event stream's requests. */
async function openCounting(path: string): Promise<{ page: Page; streams: () => number }> {
  const page = await context.newPage();
  let count = 0;
  page.on('request', (request) => {
    if (new URL(request.url()).pathname === '/api/events') count += 1;
  });
  await page.clock.install();
  await page.goto(`${program.origin}${path}`);
  return { page, streams: () => count };
}

describe('a refused session', () => {
  it.each([
    ['without a token', null],
    ['with the token of an earlier run', 'token-of-an-earlier-run'],
  ])('shows one "session ended" screen %s and stops the event stream', async (_case, staleToken) => {
    await context.clearCookies();
    if (staleToken) {
      await context.addCookies([{ name: cookieName(program), value: staleToken, url: program.origin }]);
    }
    const { page, streams } = await openCounting('/setup');
    await page.getByRole('heading', { name: 'Session ended' }).waitFor();
    await page.getByText('Reopen it from the program.', { exact: false }).waitFor();
    expect(await page.getByRole('navigation', { name: 'Main navigation' }).count()).toBe(0);
    expect(await page.getByRole('heading', { name: 'Setup Deployment' }).count()).toBe(0);

    // A minute later nothing has knocked again.
    const before = streams();
    await page.clock.runFor(60_000);
    expect(streams()).toBe(before);
    expect(before).toBeLessThanOrEqual(1);
    if (!staleToken) await screenshotBothThemes(page, 'session-ended');
    await page.close();
  });

  it('keeps a signed-in page working', async () => {
    const page = await context.newPage();
    await page.goto(program.tokenUrl);
    await page.getByRole('heading', { name: 'Setup Deployment' }).waitFor();
    expect(await page.getByRole('heading', { name: 'Session ended' }).count()).toBe(0);
    await page.close();
  });
});

/** A signed-in page of `running` in the shared browser, on a new script with a name and code typed. */
async function openScriptDraft(running: RunningProgram, name: string, code: string): Promise<Page> {
  const page = await context.newPage();
  page.on('dialog', (dialog) => void (dialog.type() === 'beforeunload' ? dialog.accept() : dialog.dismiss()));
  await page.goto(running.tokenUrl);
  await page.getByRole('heading', { name: 'Setup Deployment' }).waitFor();
  await page.goto(`${running.origin}/scriptcreate`);
  await page.getByRole('heading', { name: 'New script' }).waitFor();
  await page.getByRole('textbox', { name: 'Script Name' }).fill(name);
  await page.locator('.cm-content').click();
  await page.keyboard.type(code);
  return page;
}

async function scriptNames(page: Page): Promise<string[]> {
  const answer = await callService(page, 'ListScripts');
  expect(answer.error).toBeUndefined();
  return ((answer.result as { name: string }[] | null) ?? []).map((script) => script.name);
}

describe('two programs on two ports in one browser', () => {
  let second: RunningProgram;

  beforeAll(async () => {
    second = await startProgram();
  });

  afterAll(async () => {
    await second?.stop();
  });

  it('keeps both sessions, and an edit in the first survives opening the second', async () => {
    await context.clearCookies();
    const first = await openScriptDraft(program, 'Kept Draft', 'Write-Host kept');

    const other = await context.newPage();
    await other.goto(second.tokenUrl);
    await other.getByRole('heading', { name: 'Setup Deployment' }).waitFor();
    const names = (await context.cookies()).map((cookie) => cookie.name).sort();
    expect(names).toEqual([cookieName(program), cookieName(second)].sort());

    // The first page's draft is still there and its Save still reaches its own program.
    expect(await first.getByRole('textbox', { name: 'Script Name' }).inputValue()).toBe('Kept Draft');
    await first.getByRole('button', { name: 'Save' }).click();
    await first.getByRole('heading', { name: /^Scripts \(/ }).waitFor();
    expect(await first.getByRole('heading', { name: 'Session ended' }).count()).toBe(0);
    expect(await scriptNames(first)).toEqual(['Kept Draft']);

    // The second works too, with its own data, and neither page is refused after a reload.
    expect(await scriptNames(other)).toEqual([]);
    for (const page of [first, other]) {
      await page.reload();
      await page.getByRole('navigation', { name: 'Main navigation' }).waitFor();
      expect(await page.getByRole('heading', { name: 'Session ended' }).count()).toBe(0);
    }
    await first.close();
    await other.close();
  });
});

describe('a session refused while an editor holds unsaved text', () => {
  it('keeps the text on the page until the user leaves it', async () => {
    await context.clearCookies();
    const page = await openScriptDraft(program, 'Unsaved Work', 'Write-Host unsaved');
    // The program no longer knows this page (as after a restart on the same port).
    await context.clearCookies();
    await page.getByRole('button', { name: 'Save' }).click();

    const notice = page.getByTestId('session-ended-banner');
    await notice.getByRole('heading', { name: 'Session ended' }).waitFor();
    expect(await page.getByRole('textbox', { name: 'Script Name' }).inputValue()).toBe('Unsaved Work');
    expect(await page.locator('.cm-content').innerText()).toContain('Write-Host unsaved');
    expect(await page.getByRole('button', { name: 'Save' }).isDisabled()).toBe(true);
    // The refusal is said once, by the notice, not by a failure notification.
    expect(await page.locator('.mantine-Notification-root').count()).toBe(0);
    await screenshotBothThemes(page, 'session-ended-unsaved-editor');

    // Leaving asks first, as ever; after that the page is the plain "Session ended" screen.
    await page.getByRole('navigation', { name: 'Main navigation' }).getByText('Scripts', { exact: true }).click();
    await page.getByRole('button', { name: 'Leave without saving' }).click();
    await notice.waitFor({ state: 'detached' });
    await page.getByRole('heading', { name: 'Session ended' }).waitFor();
    expect(await page.getByRole('navigation', { name: 'Main navigation' }).count()).toBe(0);
    await page.close();
  });
});
