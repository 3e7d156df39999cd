// A page the program no longer accepts (opened without its address, or kept from an earlier run)
// says so once and stops knocking.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium, type BrowserContext, type Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { chromiumArgs, chromiumPath, screenshotBothThemes, startProgram, type RunningProgram } from './harness';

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
      await context.addCookies([{ name: 'brevault_token', value: staleToken, url: program.origin }]);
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
