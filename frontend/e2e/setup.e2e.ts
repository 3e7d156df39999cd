// The Setup screen against the real service, 7-Zip and wimlib: a small Windows-like ISO is
// imported through the in-page file browser, extracted, summarised, cut down to one edition and
// deleted again; WinPE drivers go into the library beside it.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Locator, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openBrowser, repoRoot, screenshotPath, startProgram, type Browser, type RunningProgram } from './harness';

let program: RunningProgram;
let browser: Browser;
let page: Page;
let fixtures: string;
let isoDir: string;

beforeAll(async () => {
  fixtures = mkdtempSync(join(tmpdir(), 'brevault-setup-'));
  execFileSync('sh', [join(repoRoot, 'tests/fixtures/make_windows_iso.sh'), join(fixtures, 'media')], {
    stdio: ['ignore', 'ignore', 'inherit'],
  });
  // An extracted driver package: the .inf lies two levels down.
  mkdirSync(join(fixtures, 'drivers', 'Storage', 'x64', 'iaStor'), { recursive: true });
  writeFileSync(join(fixtures, 'drivers', 'Storage', 'x64', 'iaStor', 'iaStorVD.inf'), '[Version]\r\n');
  writeFileSync(join(fixtures, 'drivers', 'Storage', 'x64', 'iaStor', 'iaStorVD.sys'), 'MZ driver');
  writeFileSync(join(fixtures, 'drivers', 'netkvm.inf'), '[Version]\r\n');
  writeFileSync(join(fixtures, 'windows11.0-kb5034765-x64.msu'), 'not a real update package');

  program = await startProgram();
  browser = await openBrowser(program);
  page = browser.page;
  isoDir = join(program.dataHome, 'Brevault', 'iso');
});

afterAll(async () => {
  await browser?.close();
  await program?.stop();
  if (fixtures) rmSync(fixtures, { recursive: true, force: true });
});

const card = (title: string) => page.getByRole('region', { name: title });
const isoCard = () => card('Windows 11 ISO');
const editionCard = () => card('Select Windows Edition');
const msuCard = () => card('Windows 11 Cumulative Updates');
const driverCard = () => card('Import WinPE Drivers');

/** Opens `folder` in the in-page file browser and returns its list. */
async function browseTo(dialogName: string, folder: string): Promise<{ dialog: Locator; list: Locator }> {
  const dialog = page.getByRole('dialog', { name: dialogName });
  await dialog.waitFor();
  const pathBar = dialog.getByRole('textbox', { name: 'Folder path' });
  await pathBar.fill(folder);
  await pathBar.press('Enter');
  const list = dialog.getByRole('listbox', { name: 'Folder contents' });
  await list.getByRole('option').first().waitFor();
  return { dialog, list };
}

async function summary(): Promise<Record<string, string | null>> {
  const info = isoCard().getByTestId('iso-info');
  const result: Record<string, string | null> = {};
  for (const label of ['OS', 'Version', 'Build', 'Architecture']) {
    result[label] = await info.getByLabel(label, { exact: true }).textContent();
  }
  return result;
}

describe('setup', () => {
  it('starts empty', async () => {
    await page.goto(`${program.origin}/setup`);
    await page.getByRole('heading', { name: 'Setup Deployment' }).waitFor();
    await isoCard().getByRole('button', { name: 'Import ISO' }).waitFor();
    await editionCard().getByText('Import and extract a Windows 11 ISO in Step 1 to choose its edition.').waitFor();
    expect(await msuCard().getByRole('button', { name: 'Import .msu' }).isDisabled()).toBe(true);
    await driverCard().getByText('No WinPE drivers imported yet.').waitFor();
  });

  it('imports the ISO through the in-page browser and extracts it at once', async () => {
    // Every progress bar that appears, however briefly.
    await page.evaluate(() => {
      const seen: string[] = [];
      (window as unknown as { seenProgress: string[] }).seenProgress = seen;
      new MutationObserver(() => {
        document.querySelectorAll('[role="progressbar"]').forEach((bar) => {
          const label = bar.getAttribute('aria-label') ?? '';
          if (!seen.includes(label)) seen.push(label);
        });
      }).observe(document.body, { subtree: true, childList: true, attributes: true });
    });

    await isoCard().getByRole('button', { name: 'Import ISO' }).click();
    const { dialog, list } = await browseTo('Select Windows 11 ISO', join(fixtures, 'media'));
    // Only ISO files are offered.
    expect(await list.getByRole('option', { name: /install-damaged\.wim/ }).count()).toBe(0);
    await list.getByRole('option', { name: /^windows\.iso/ }).click();
    await dialog.getByRole('button', { name: 'Open', exact: true }).click();

    await isoCard().getByText('Selected ISO Infromation :').waitFor({ timeout: 60_000 });
    const seen = await page.evaluate(() => (window as unknown as { seenProgress: string[] }).seenProgress);
    expect(seen).toContain('Importing windows.iso...');
    expect(seen).toContain('Extracting windows.iso...');
    expect(await isoCard().getByRole('progressbar').count()).toBe(0);
    expect(await summary()).toEqual({ OS: 'Windows 11', Version: '10.0.22631.2861', Build: '22631', Architecture: 'x64' });

    // The prepared workspace, without the ISO.
    expect(existsSync(join(isoDir, 'sources', 'install.wim'))).toBe(true);
    expect(existsSync(join(isoDir, 'sources', 'boot.wim'))).toBe(true);
    expect(existsSync(join(isoDir, 'windows.iso'))).toBe(false);

    const catalog = await msuCard().getByTestId('update-catalog-link').getAttribute('href');
    expect(new URL(catalog!).searchParams.get('q')).toBe('"Windows 11" 22631 x64');
  });

  it('lists the editions and selects one', async () => {
    const edition = editionCard().getByRole('textbox', { name: 'Edition' });
    await edition.click();
    const options = page.getByRole('option');
    await options.first().waitFor();
    expect(await options.allTextContents()).toEqual(['Windows 11 Home', 'Windows 11 Pro', 'Windows 11 Education']);
    await page.getByRole('option', { name: 'Windows 11 Pro' }).click();
    await editionCard().getByRole('button', { name: 'Select Edition' }).click();
    await editionCard().getByTestId('selected-edition').filter({ hasText: 'Windows 11 Pro' }).waitFor({ timeout: 60_000 });
    expect(existsSync(join(isoDir, 'sources', 'install_full.wim'))).toBe(true);
    await page.screenshot({ path: screenshotPath('setup-prepared.png'), fullPage: true });

    // Opened again, the screen finds the choice where it was left.
    await page.reload();
    await editionCard().getByTestId('selected-edition').filter({ hasText: 'Windows 11 Pro' }).waitFor();
    expect(await editionCard().getByRole('textbox', { name: 'Edition' }).inputValue()).toBe('Windows 11 Pro');
    expect(await summary()).toMatchObject({ OS: 'Windows 11', Build: '22631' });
  });

  it('shows why an update cannot be injected on this machine', async () => {
    await msuCard().getByRole('button', { name: 'Import .msu' }).click();
    const { dialog, list } = await browseTo('Select Windows 11 Cumulative Update (.msu)', fixtures);
    await list.getByRole('option', { name: /^windows11\.0-kb5034765-x64\.msu/ }).click();
    await dialog.getByRole('button', { name: 'Open', exact: true }).click();
    const failure = msuCard().getByRole('alert');
    await failure.waitFor({ timeout: 60_000 });
    // No DISM here (or no administrator rights): the service's own words, and no record.
    expect(await failure.textContent()).toMatch(
      /administrator privileges required to inject an MSU|failed to clean stale DISM mounts before MSU injection: /,
    );
    expect(existsSync(join(isoDir, 'msu-injection.json'))).toBe(false);
    await page.screenshot({ path: screenshotPath('setup-msu-refused.png'), fullPage: true });
    await msuCard().getByRole('button', { name: 'Import .msu' }).waitFor();
  });

  it('imports WinPE drivers from a folder and a drop, and removes one after asking', async () => {
    await driverCard().getByRole('button', { name: 'Add folder' }).click();
    const { dialog, list } = await browseTo('Select WinPE driver folder', join(fixtures, 'drivers'));
    await list.getByRole('option', { name: 'Storage' }).click();
    await dialog.getByRole('button', { name: 'Select folder' }).click();
    const waiting = driverCard().getByRole('tree', { name: 'WinPE drivers waiting to be imported' });
    await waiting.getByRole('treeitem', { name: 'Storage' }).waitFor();

    expect(await page.locator('#winpe-drivers-drop-zone').isVisible()).toBe(true);
    await page.evaluate(
      async (path) => {
        await fetch('/api/shell/RouteDrop', {
          method: 'POST',
          headers: { 'Content-Type': 'application/json' },
          body: JSON.stringify([[path], 'winpe-drivers-drop-zone']),
        });
      },
      join(fixtures, 'drivers', 'netkvm.inf'),
    );
    await waiting.getByRole('treeitem', { name: 'netkvm.inf' }).waitFor();

    await driverCard().getByRole('button', { name: 'Import WinPE Drivers' }).click();
    const imported = driverCard().getByRole('tree', { name: 'Imported WinPE drivers' });
    await imported.getByRole('treeitem', { name: 'Storage' }).waitFor();
    await imported.getByRole('treeitem', { name: 'netkvm.inf' }).waitFor();
    expect(await waiting.count()).toBe(0);
    const library = join(program.dataHome, 'Brevault', 'PEDrivers');
    expect(existsSync(join(library, 'Storage', 'x64', 'iaStor', 'iaStorVD.inf'))).toBe(true);

    await imported.getByRole('button', { name: 'Remove netkvm.inf' }).click();
    const ask = page.getByRole('dialog', { name: 'Remove imported drivers?' });
    await ask.getByText('This permanently removes the file "netkvm.inf"', { exact: false }).waitFor();
    await ask.getByRole('button', { name: 'Remove' }).click();
    await imported.getByRole('treeitem', { name: 'netkvm.inf' }).waitFor({ state: 'detached' });
    expect(readdirSync(library)).toEqual(['Storage']);
  });

  it('deletes the ISO and every image card starts afresh', async () => {
    await isoCard().getByRole('button', { name: 'Delete ISO' }).click();
    await isoCard().getByRole('button', { name: 'Import ISO' }).waitFor({ timeout: 60_000 });
    expect(await isoCard().getByText('Selected ISO Infromation :').count()).toBe(0);
    expect(await isoCard().getByRole('alert').count()).toBe(0);
    await editionCard().getByText('Import and extract a Windows 11 ISO in Step 1 to choose its edition.').waitFor();
    expect(await editionCard().getByText(/Selected Edition:/).count()).toBe(0);
    expect(await msuCard().getByTestId('update-catalog-link').count()).toBe(0);
    expect(await msuCard().getByRole('alert').count()).toBe(0);
    expect(await msuCard().getByRole('button', { name: 'Import .msu' }).isDisabled()).toBe(true);
    expect(readdirSync(isoDir)).toEqual([]);

    // The driver library is not part of the image: it stays for the next USB drive.
    await driverCard().getByRole('tree', { name: 'Imported WinPE drivers' }).getByRole('treeitem', { name: 'Storage' }).waitFor();
    await page.screenshot({ path: screenshotPath('setup-empty.png'), fullPage: true });
  });
});
