// The Setup screen against the real service, 7-Zip and wimlib: a small Windows-like ISO is
// imported through the in-page file browser, extracted, summarised, cut down to one edition and
// deleted again; WinPE drivers go into the library beside it.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync, statSync, truncateSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  browseTo as browseIn,
  callService,
  dropFiles,
  screenshotBothThemes,
  openBrowser,
  repoRoot,
  startProgram,
  type Browser,
  type RunningProgram,
} from './harness';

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
  // A driver package that was not extracted: no .inf anywhere inside.
  mkdirSync(join(fixtures, 'drivers', 'Packed', 'x64'), { recursive: true });
  writeFileSync(join(fixtures, 'drivers', 'Packed', 'x64', 'driverpack.cab'), 'MSCF');
  writeFileSync(join(fixtures, 'windows11.0-kb5034765-x64.msu'), 'not a real update package');
  // Long steps to cancel, cheap to make: an ISO of 8 GiB of holes (the copy still takes seconds),
  // and a sparse tar named like an ISO that 7-Zip unpacks into 8 GiB.
  mkdirSync(join(fixtures, 'large'));
  writeFileSync(join(fixtures, 'large', 'large.iso'), '');
  truncateSync(join(fixtures, 'large', 'large.iso'), 8 * 2 ** 30);
  mkdirSync(join(fixtures, 'unpacks'));
  writeFileSync(join(fixtures, 'unpacks', 'zero.bin'), '');
  truncateSync(join(fixtures, 'unpacks', 'zero.bin'), 8 * 2 ** 30);
  execFileSync('tar', ['--sparse', '-cf', join(fixtures, 'big.iso'), '-C', join(fixtures, 'unpacks'), 'zero.bin']);
  rmSync(join(fixtures, 'unpacks'), { recursive: true });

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
const browseTo = (dialogName: string, folder: string) => browseIn(page, dialogName, folder);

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
    // Every progress bar and step text that appears, however briefly, and every value the bar shows.
    await page.evaluate(() => {
      const seen: string[] = [];
      const steps: string[] = [];
      const values: number[] = [];
      const stale: string[] = [];
      Object.assign(window, { seenProgress: seen, seenSteps: steps, seenValues: values, seenStale: stale });
      new MutationObserver(() => {
        // Between the end of the extraction and the refreshed workspace nothing may claim the ISO
        // still waits for its extraction, with buttons that would act on it.
        const text = document.body.textContent ?? '';
        if (text.includes('is imported but not extracted yet') && !stale.includes('not extracted')) stale.push('not extracted');
        document.querySelectorAll('[role="progressbar"]').forEach((bar) => {
          const label = bar.getAttribute('aria-label') ?? '';
          if (!seen.includes(label)) seen.push(label);
          const value = Number(bar.getAttribute('aria-valuenow'));
          if (Number.isFinite(value) && values[values.length - 1] !== value) values.push(value);
        });
        const step = document.querySelector('[data-testid="iso-step"]')?.textContent ?? '';
        const kind = step.replace(/:.*/, '');
        if (step && !steps.some((known) => known.startsWith(kind))) steps.push(step);
      }).observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
    });

    await isoCard().getByRole('button', { name: 'Import ISO' }).click();
    const { dialog, list } = await browseTo('Select Windows 11 ISO', join(fixtures, 'media'));
    // Only ISO files are offered.
    expect(await list.getByRole('option', { name: /install-damaged\.wim/ }).count()).toBe(0);
    await list.getByRole('option', { name: /^windows\.iso/ }).click();
    await dialog.getByRole('button', { name: 'Open', exact: true }).click();

    await isoCard().getByText('Selected ISO Information:', { exact: true }).waitFor({ timeout: 60_000 });
    const seen = await page.evaluate(() => (window as unknown as { seenProgress: string[] }).seenProgress);
    const steps = await page.evaluate(() => (window as unknown as { seenSteps: string[] }).seenSteps);
    const values = await page.evaluate(() => (window as unknown as { seenValues: number[] }).seenValues);
    const stale = await page.evaluate(() => (window as unknown as { seenStale: string[] }).seenStale);
    expect(stale).toEqual([]);
    // One job in two named steps, on one bar that never goes back.
    expect(seen).toEqual(['Preparing windows.iso']);
    expect(steps[0]).toMatch(/^Step 1 of 2: Copying /);
    expect(steps[steps.length - 1]).toBe('Step 2 of 2: Extracting windows.iso');
    expect(values).toEqual([...values].sort((a, b) => a - b));
    expect(await isoCard().getByRole('progressbar').count()).toBe(0);
    expect(await isoCard().getByTestId('loaded-iso').textContent()).toBe('windows.iso');
    expect(await card('Windows 11 ISO').getAttribute('data-done')).toBe('true');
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
    // The export shows a bar with its percent, not a bare spinner, however short it is.
    await page.evaluate(() => {
      const bars: string[] = [];
      Object.assign(window, { editionBars: bars });
      new MutationObserver(() => {
        document.querySelectorAll('[role="progressbar"]').forEach((bar) => {
          const label = bar.getAttribute('aria-label') ?? '';
          if (!bars.includes(label)) bars.push(label);
        });
      }).observe(document.body, { subtree: true, childList: true, attributes: true });
    });
    const select = editionCard().getByRole('button', { name: 'Select edition' });
    await select.click();
    await editionCard().getByTestId('selected-edition').filter({ hasText: 'Windows 11 Pro' }).waitFor({ timeout: 60_000 });
    expect(existsSync(join(isoDir, 'sources', 'install_full.wim'))).toBe(true);
    expect(await page.evaluate(() => (window as unknown as { editionBars: string[] }).editionBars)).toContain(
      'Applying Windows 11 Pro',
    );

    // The applied edition is plain: the button wakes only for another choice, the step is done,
    // and the next step is named.
    expect(await select.isDisabled()).toBe(true);
    expect(await editionCard().getAttribute('data-done')).toBe('true');
    await editionCard().getByTestId('image-ready').getByRole('button', { name: 'Go to Flash USB' }).waitFor();
    await edition.click();
    await page.getByRole('option', { name: 'Windows 11 Home' }).click();
    expect(await select.isDisabled()).toBe(false);
    await editionCard().getByTestId('edition-pending').filter({ hasText: 'Windows 11 Home' }).waitFor();
    expect(await editionCard().getByTestId('image-ready').count()).toBe(0);
    await edition.click();
    await page.getByRole('option', { name: 'Windows 11 Pro' }).click();
    expect(await select.isDisabled()).toBe(true);
    await screenshotBothThemes(page, 'setup-prepared');

    // Opened again, the screen finds the choice where it was left.
    await page.reload();
    await editionCard().getByTestId('selected-edition').filter({ hasText: 'Windows 11 Pro' }).waitFor();
    expect(await editionCard().getByRole('textbox', { name: 'Edition' }).inputValue()).toBe('Windows 11 Pro');
    expect(await summary()).toMatchObject({ OS: 'Windows 11', Build: '22631' });
  });

  it('says plainly that this system cannot inject updates, and offers no button that would fail', async () => {
    const dismText = "Update injection needs Windows' DISM, which this system does not have";
    // No DISM here: step 3 says so and its button stays off, while the other steps work on.
    const note = msuCard().getByTestId('msu-unavailable');
    await note.waitFor();
    expect(await note.textContent()).toBe(dismText);
    expect(await msuCard().getByRole('button', { name: 'Import .msu' }).isDisabled()).toBe(true);
    expect(await msuCard().getByRole('alert').count()).toBe(0);
    expect(await editionCard().getByTestId('selected-edition').textContent()).toBe('Windows 11 Pro');
    await screenshotBothThemes(page, 'setup-msu-unavailable');

    // The service itself refuses in the same words, before it writes anything.
    const answer = await callService(page, 'InjectMsu', join(fixtures, 'windows11.0-kb5034765-x64.msu'));
    expect(answer.error).toBe(dismText);
    expect(existsSync(join(isoDir, 'msu-injection.json'))).toBe(false);
    const status = await callService(page, 'GetMsuInjectStatus');
    expect(status.result).toMatchObject({ injectionAvailable: false, injectionUnavailableReason: dismText });
  });

  it('imports WinPE drivers from a folder and a drop, and removes one after asking', async () => {
    await driverCard().getByRole('button', { name: 'Add folder' }).click();
    const { dialog, list } = await browseTo('Select WinPE driver folder', join(fixtures, 'drivers'));
    await list.getByRole('option', { name: 'Storage' }).click();
    await dialog.getByRole('button', { name: 'Select folder' }).click();
    const waiting = driverCard().getByRole('tree', { name: 'WinPE drivers waiting to be imported' });
    await waiting.getByRole('treeitem', { name: 'Storage' }).waitFor();

    expect(await page.locator('#winpe-drivers-drop-zone').isVisible()).toBe(true);
    await dropFiles(page, [join(fixtures, 'drivers', 'netkvm.inf')], 'winpe-drivers-drop-zone');
    await waiting.getByRole('treeitem', { name: 'netkvm.inf' }).waitFor();

    // A folder without an .inf file is marked at once and holds Import back until it goes.
    await dropFiles(page, [join(fixtures, 'drivers', 'Packed')], 'winpe-drivers-drop-zone');
    await waiting.getByRole('treeitem', { name: 'Packed' }).waitFor();
    const importButton = driverCard().getByRole('button', { name: 'Import WinPE drivers' });
    await driverCard().getByTestId('missing-inf').waitFor();
    expect(await waiting.getByTestId('entry-warning').allTextContents()).toEqual(['No .inf file in this folder']);
    expect(await importButton.isDisabled()).toBe(true);
    await screenshotBothThemes(page, 'setup-drivers-missing-inf');
    await waiting.getByRole('button', { name: 'Remove Packed' }).click();
    expect(await driverCard().getByTestId('missing-inf').count()).toBe(0);
    expect(await importButton.isDisabled()).toBe(false);

    await importButton.click();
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

  it('deletes the ISO only after asking, and shows the outcome and the streamed output', async () => {
    await isoCard().getByRole('button', { name: 'Delete ISO' }).click();
    const ask = page.getByRole('dialog', { name: 'Delete ISO?' });
    await ask.getByText('windows.iso', { exact: true }).waitFor();
    await ask.getByText(/the chosen edition/).waitFor();
    await screenshotBothThemes(page, 'setup-delete-confirm');
    await ask.getByRole('button', { name: 'Cancel' }).click();
    await ask.waitFor({ state: 'detached' });
    expect(existsSync(join(isoDir, 'sources', 'install.wim'))).toBe(true);

    // Once the deletion runs, nothing of the deleted image may come back, not even for a moment.
    await page.evaluate(() => {
      const stale: string[] = [];
      let deleting = false;
      Object.assign(window, { staleAfterDeletion: stale });
      new MutationObserver(() => {
        const text = document.body.textContent ?? '';
        if (text.includes('Deleting...')) deleting = true;
        if (!deleting) return;
        for (const left of ['Selected ISO Information:', 'The extracted Windows image is incomplete']) {
          if (text.includes(left) && !stale.includes(left)) stale.push(left);
        }
      }).observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    await isoCard().getByRole('button', { name: 'Delete ISO' }).click();
    await ask.getByRole('button', { name: 'Delete ISO' }).click();
    await isoCard().getByRole('button', { name: 'Import ISO' }).waitFor({ timeout: 60_000 });
    expect(await page.evaluate(() => (window as unknown as { staleAfterDeletion: string[] }).staleAfterDeletion)).toEqual([]);
    await isoCard().getByRole('status').filter({ hasText: 'Deleted windows.iso.' }).waitFor();
    await isoCard().getByRole('button', { name: 'Show deletion output' }).click();
    await isoCard()
      .getByRole('log', { name: 'Deletion output' })
      .getByText('Deleting sources\\install.wim...')
      .waitFor();
    expect(await isoCard().getByText('Selected ISO Information:').count()).toBe(0);
    expect(await isoCard().getByRole('alert').count()).toBe(0);
    await editionCard().getByText('Import and extract a Windows 11 ISO in Step 1 to choose its edition.').waitFor();
    expect(await editionCard().getByText(/Selected Edition:/).count()).toBe(0);
    expect(await msuCard().getByTestId('update-catalog-link').count()).toBe(0);
    expect(await msuCard().getByRole('alert').count()).toBe(0);
    expect(await msuCard().getByRole('button', { name: 'Import .msu' }).isDisabled()).toBe(true);
    expect(readdirSync(isoDir)).toEqual([]);

    // The driver library is not part of the image: it stays for the next USB drive.
    await driverCard().getByRole('tree', { name: 'Imported WinPE drivers' }).getByRole('treeitem', { name: 'Storage' }).waitFor();
    await screenshotBothThemes(page, 'setup-deleted');
  });

  it('cancels an import and leaves the workspace as it was', async () => {
    await isoCard().getByRole('button', { name: 'Import ISO' }).click();
    const { dialog, list } = await browseTo('Select Windows 11 ISO', join(fixtures, 'large'));
    await list.getByRole('option', { name: /^large\.iso/ }).click();
    await dialog.getByRole('button', { name: 'Open', exact: true }).click();

    const cancel = isoCard().getByRole('button', { name: 'Cancel' });
    await isoCard().getByText(/left$/).waitFor();
    await screenshotBothThemes(page, 'setup-import-running');
    await cancel.click();
    await isoCard().getByTestId('iso-cancelled').filter({ hasText: 'Import of large.iso cancelled.' }).waitFor();
    await isoCard().getByRole('button', { name: 'Import ISO' }).waitFor();
    // No half-copied ISO under any name, and nothing extracted.
    expect(readdirSync(isoDir)).toEqual([]);
    expect(await isoCard().getByRole('alert').count()).toBe(0);
    await screenshotBothThemes(page, 'setup-import-cancelled');
  });

  it('cancels an extraction and keeps the ISO imported, without a half-extracted tree', async () => {
    // An ISO that an earlier window imported but did not extract.
    execFileSync('cp', ['--sparse=always', join(fixtures, 'big.iso'), join(isoDir, 'big.iso')]);
    const size = statSync(join(isoDir, 'big.iso')).size;
    await page.reload();
    await isoCard().getByText('is imported but not extracted yet', { exact: false }).waitFor();
    await isoCard().getByRole('button', { name: 'Extract ISO' }).click();

    await isoCard().getByRole('button', { name: 'Cancel' }).click();
    await isoCard().getByTestId('iso-cancelled').filter({ hasText: 'Extraction of big.iso cancelled.' }).waitFor();
    await isoCard().getByRole('button', { name: 'Extract ISO' }).waitFor();
    expect(readdirSync(isoDir)).toEqual(['big.iso']);
    expect(statSync(join(isoDir, 'big.iso')).size).toBe(size);
    await screenshotBothThemes(page, 'setup-extraction-cancelled');

    rmSync(join(isoDir, 'big.iso'));
    await page.reload();
    await isoCard().getByRole('button', { name: 'Import ISO' }).waitFor();
  });

  it('shows a failed preparation plainly, keeps the next steps locked and offers another ISO', async () => {
    await isoCard().getByRole('button', { name: 'Import ISO' }).click();
    const chosen = await browseTo('Select Windows 11 ISO', join(fixtures, 'media'));
    await chosen.list.getByRole('option', { name: /^windows-no-boot\.iso/ }).click();
    await chosen.dialog.getByRole('button', { name: 'Open', exact: true }).click();

    const failed = isoCard().getByTestId('iso-failed');
    await failed.getByText('windows-no-boot.iso could not be prepared').waitFor({ timeout: 60_000 });
    expect(await isoCard().getByTestId('iso-info').count()).toBe(0);
    expect(await card('Windows 11 ISO').getAttribute('data-done')).toBeNull();
    await editionCard().getByText('Import and extract a Windows 11 ISO in Step 1 to choose its edition.').waitFor();
    expect(await msuCard().getByRole('button', { name: 'Import .msu' }).isDisabled()).toBe(true);
    // The service's own words are one click away.
    await failed.getByRole('button', { name: "Show the service's message" }).click();
    expect(await failed.getByRole('log', { name: 'Service message' }).textContent()).toMatch(/boot\.wim/);
    await screenshotBothThemes(page, 'setup-failed');

    await failed.getByRole('button', { name: 'Choose another ISO' }).click();
    const another = await browseTo('Select Windows 11 ISO', join(fixtures, 'media'));
    await another.list.getByRole('option', { name: /^windows\.iso/ }).click();
    await another.dialog.getByRole('button', { name: 'Open', exact: true }).click();
    await isoCard().getByText('Selected ISO Information:', { exact: true }).waitFor({ timeout: 60_000 });
    expect(await isoCard().getByTestId('loaded-iso').textContent()).toBe('windows.iso');
    expect(existsSync(join(isoDir, 'windows-no-boot.iso'))).toBe(false);
  });
});
