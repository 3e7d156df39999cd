// A whole flash against the real service: a prepared image and a template, a virtual USB stick
// backed by a sparse 5 GiB image file, and the Flash USB screen from choosing the drive to
// "Flash Complete". The stick is really partitioned, formatted, mounted and filled (needs root).
// Beside it a blank 3 GiB stick that is never written: the read-back and the flash refuse it.
import { execFileSync } from 'node:child_process';
import { closeSync, mkdirSync, mkdtempSync, openSync, rmSync, writeFileSync, writeSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  callService,
  openBrowser,
  repoRoot,
  screenshotBothThemes,
  startProgram,
  type Browser,
  type RunningProgram,
} from './harness';

let program: RunningProgram;
let browser: Browser;
let page: Page;
let fixtures: string;
let stickImage: string;
let blankImage: string;

const stick = {
  image: 'stick.img',
  vendor: 'Brevault',
  product: 'Virtual Stick',
  serial: 'BV-E2E-0001',
  uniqueId: '0083001002000000000000000000e2e1',
};

const blank = {
  image: 'blank.img',
  vendor: 'Brevault',
  product: 'Virtual Stick',
  serial: 'BV-E2E-0002',
  uniqueId: '0083001002000000000000000000e2e2',
};

/** Writes `bytes` of real (not sparse) data, so that copying it takes a moment. */
function writeLargeFile(path: string, bytes: number): void {
  const chunk = Buffer.alloc(8 * 1024 * 1024, 0x5a);
  const fd = openSync(path, 'w');
  try {
    for (let written = 0; written < bytes; written += chunk.length) {
      writeSync(fd, chunk, 0, Math.min(chunk.length, bytes - written));
    }
  } finally {
    closeSync(fd);
  }
}

beforeAll(async () => {
  fixtures = mkdtempSync(join(tmpdir(), 'brevault-flash-'));
  execFileSync('sh', [join(repoRoot, 'tests/fixtures/make_windows_iso.sh'), join(fixtures, 'media')], {
    stdio: ['ignore', 'ignore', 'inherit'],
  });
  const usbDir = join(fixtures, 'usb');
  mkdirSync(usbDir);
  stickImage = join(usbDir, stick.image);
  execFileSync('truncate', ['-s', '5G', stickImage]);
  writeFileSync(join(usbDir, 'stick.json'), JSON.stringify(stick));
  blankImage = join(usbDir, blank.image);
  execFileSync('truncate', ['-s', '3G', blankImage]);
  writeFileSync(join(usbDir, 'blank.json'), JSON.stringify(blank));

  program = await startProgram({ args: ['--virtual-usb', usbDir] });
  browser = await openBrowser(program);
  page = browser.page;
}, 180_000);

afterAll(async () => {
  await browser?.close();
  await program?.stop();
  if (fixtures) rmSync(fixtures, { recursive: true, force: true });
});

const section = (title: string) => page.getByRole('region', { name: title });
const navBadge = () => page.getByRole('navigation', { name: 'Main navigation' }).getByTestId('flash-nav-badge');
const optionOf = (image: string, serial: string, size: string) =>
  `Brevault Virtual Stick (${size}) — ${image}, serial ${serial}`;

async function openFlashScreen(): Promise<void> {
  await page.goto(`${program.origin}/flashusb`);
  await page.getByRole('heading', { name: 'Flash USB', exact: true }).waitFor();
}

async function chooseDrive(image: string, serial: string, size: string): Promise<void> {
  await section('Select USB Drive').getByRole('textbox', { name: 'USB drive' }).click();
  await page.getByRole('option', { name: optionOf(image, serial, size), exact: true }).click();
}

/** Exactly `names`, in order: a choice the screen took over from an earlier run goes first. */
async function chooseTemplates(names: string[]): Promise<void> {
  const templates = section('Select Templates');
  const box = templates.getByRole('textbox', { name: 'Deployment templates' });
  await box.click();
  for (let chosen = await templates.locator('.mantine-MultiSelect-pill').count(); chosen > 0; chosen--) {
    await box.press('Backspace');
  }
  for (const name of names) {
    await box.click();
    await page.getByRole('option', { name, exact: true }).click();
  }
  await page.keyboard.press('Escape');
}

async function confirmWipe(): Promise<void> {
  const ask = page.getByRole('dialog', { name: 'Wipe USB Drive?' });
  await ask
    .getByRole('checkbox', {
      name: 'I understand that all data on this drive will be permanently erased and this action cannot be reversed.',
    })
    .check();
  await ask.getByRole('button', { name: 'Wipe and Prepare' }).click();
}

describe('flash', () => {
  it('has a prepared image, a template and software to carry', async () => {
    const imported = await callService(page, 'ImportIso', join(fixtures, 'media', 'windows.iso'));
    expect(imported.error).toBeUndefined();
    expect((await callService(page, 'ExtractIso', imported.result)).error).toBeUndefined();
    expect((await callService(page, 'GetIsoInfo')).result).toMatchObject({ Build: '22631' });
    const accounts = [{ username: 'admin', password: 'Deploy-2024', accountType: 'Administrator' }];
    expect((await callService(page, 'CreateTemplate', 'Office', accounts, [], true)).error).toBeUndefined();
    // Local accounts only: the deployment engine refuses it.
    const local = [{ username: 'kiosk', password: 'Kiosk-2024', accountType: 'Local' }];
    expect((await callService(page, 'CreateTemplate', 'Lab', local, [], true)).error).toBeUndefined();

    // The fixture's install.wim is tiny: a sizeable download makes the copy last long enough to
    // report its speed and time left.
    const softwares = join(program.dataHome, 'Brevault', 'Softwares');
    mkdirSync(softwares, { recursive: true });
    writeLargeFile(join(softwares, 'payload.bin'), 2 * 1024 * 1024 * 1024);
  }, 120_000);

  it('warns before the wipe that no edition was chosen and that a template has no Administrator', async () => {
    await openFlashScreen();
    await chooseDrive(stickImage, stick.serial, '5 GB');
    await chooseTemplates(['Office']);
    const flash = section('Flash USB Drive');
    const warnings = flash.getByTestId('flash-warning');
    await warnings.first().waitFor();
    expect(await warnings.allTextContents()).toEqual([
      'No Windows edition was chosen in Setup, so the USB drive carries all 3 editions of the image and the ' +
        'deployment engine will ask on the PC which one to install. Choose an edition in Setup to install it ' +
        'without asking.',
    ]);

    await chooseTemplates(['Office', 'Lab']);
    await expect.poll(() => warnings.count()).toBe(2);
    expect(await warnings.nth(1).textContent()).toBe(
      'Template "Lab" has no Administrator account: the deployment engine refuses it on the PC, since the ' +
        'installed Windows would have no one to sign in as an administrator. Add an Administrator account to it ' +
        'in Templates.',
    );
    // Warnings, not refusals.
    await flash.getByTestId('flash-readiness').filter({ hasText: /^Ready$/ }).waitFor();
    expect(await flash.getByRole('button', { name: 'Start' }).isEnabled()).toBe(true);
    await screenshotBothThemes(page, 'flash-warnings');

    // Said once more in the question before the wipe.
    await flash.getByRole('button', { name: 'Start' }).click();
    const ask = page.getByRole('dialog', { name: 'Wipe USB Drive?' });
    await expect.poll(() => ask.getByTestId('flash-warning').count()).toBe(2);
    await screenshotBothThemes(page, 'flash-wipe-warnings');
    await ask.getByRole('button', { name: 'Cancel' }).click();
    await ask.waitFor({ state: 'hidden' });

    await flash.getByRole('button', { name: 'Open Setup' }).click();
    await page.getByRole('heading', { name: 'Setup Deployment' }).waitFor();
  });

  it('refuses to read back a stick that was never flashed, with no "Ready" under it', async () => {
    await openFlashScreen();
    await chooseDrive(blankImage, blank.serial, '3 GB');
    await chooseTemplates(['Office']);
    const flash = section('Flash USB Drive');
    await flash.getByTestId('flash-readiness').filter({ hasText: /^Ready$/ }).waitFor();
    await flash.getByRole('button', { name: 'Verify' }).click();
    await flash.getByTestId('verify-error').waitFor();
    expect(await flash.getByText('Verification Failed').count()).toBe(1);
    expect(await flash.getByTestId('verify-error').textContent()).toBe('this stick holds no Brevault layout');
    expect(await flash.getByTestId('flash-readiness').count()).toBe(0);
    await screenshotBothThemes(page, 'flash-verify-no-layout');
  });

  it('shows a flash refused before the wipe as failed, with no "Ready" under it', async () => {
    await openFlashScreen();
    // The screen took over the read-back's drive and templates.
    await chooseDrive(blankImage, blank.serial, '3 GB');
    await chooseTemplates(['Office']);
    const flash = section('Flash USB Drive');
    await flash.getByRole('button', { name: 'Start' }).click();
    await confirmWipe();
    await flash.getByTestId('flash-error').waitFor({ timeout: 60_000 });
    expect(await flash.getByTestId('flash-error').textContent()).toContain('flash payload does not fit the drive');
    expect(await flash.getByText('Flash Failed').count()).toBe(1);
    expect(await flash.getByTestId('flash-readiness').count()).toBe(0);
    expect(await flash.getByRole('button', { name: 'Start' }).isEnabled()).toBe(true);
    await screenshotBothThemes(page, 'flash-failed');
  });

  it('wipes the virtual stick after asking and ends with "Flash Complete", telling speed and time left', async () => {
    await openFlashScreen();
    await chooseDrive(stickImage, stick.serial, '5 GB');
    await chooseTemplates(['Office']);
    const flash = section('Flash USB Drive');
    await flash.getByTestId('flash-readiness').filter({ hasText: /^Ready$/ }).waitFor();
    await screenshotBothThemes(page, 'flash-ready');

    // Every stage and every speed line shown, however briefly.
    await page.evaluate(() => {
      const stages: string[] = [];
      const transfers: string[] = [];
      Object.assign(window, { seenStages: stages, seenTransfers: transfers });
      const note = (list: string[], text: string | null | undefined) => {
        if (text && list[list.length - 1] !== text) list.push(text);
      };
      new MutationObserver(() => {
        note(stages, document.querySelector('[data-testid="flash-stage"]')?.textContent);
        note(transfers, document.querySelector('[data-testid="flash-transfer"]')?.textContent);
      }).observe(document.body, { subtree: true, childList: true, characterData: true });
    });

    // On by default: the stick is read back as the flash's last stage.
    expect(await flash.getByRole('checkbox', { name: 'Verify after writing' }).isChecked()).toBe(true);
    await flash.getByRole('button', { name: 'Start' }).click();
    const ask = page.getByRole('dialog', { name: 'Wipe USB Drive?' });
    await ask.getByText('This action will permanently erase ALL data on the selected drive.').waitFor();
    expect(await ask.getByTestId('wipe-drive').textContent()).toBe(
      `Drive to wipe: Brevault Virtual Stick (5 GB)Device: ${stickImage}Serial number: ${stick.serial}`,
    );
    const wipe = ask.getByRole('button', { name: 'Wipe and Prepare' });
    expect(await wipe.isDisabled()).toBe(true);
    await ask
      .getByRole('checkbox', {
        name: 'I understand that all data on this drive will be permanently erased and this action cannot be reversed.',
      })
      .check();
    await wipe.click();

    await navBadge().waitFor();
    await flash.getByText('Making a bootable Brevault USB').waitFor();
    expect(await flash.getByRole('button', { name: 'Flashing…' }).isDisabled()).toBe(true);
    await flash.getByTestId('flash-transfer').filter({ hasText: /B\/s/ }).waitFor({ timeout: 180_000 });
    // A read-back writes nothing: the badge says so.
    await navBadge().filter({ hasText: /^Verifying$/ }).waitFor({ timeout: 240_000 });

    await flash.getByTestId('flash-complete').waitFor({ timeout: 240_000 });
    expect(await flash.getByTestId('flash-complete').textContent()).toContain('Flash Complete');
    expect(await flash.getByTestId('verify-result').textContent()).toContain('Verification Passed');
    expect(await navBadge().count()).toBe(0);
    await flash.getByRole('button', { name: 'Start' }).waitFor();

    const stages = await page.evaluate(() => (window as unknown as { seenStages: string[] }).seenStages);
    const transfers = await page.evaluate(() => (window as unknown as { seenTransfers: string[] }).seenTransfers);
    expect(stages[0]).toBe('Preparing USB…');
    expect(stages).toEqual(
      expect.arrayContaining(['Verifying drive', 'Partitioning drive', 'Copying software', 'Copying boot files']),
    );
    expect(transfers.some((text) => /^\d+(\.\d)? [KMG]?B\/s\b/.test(text))).toBe(true);
    expect(transfers.some((text) => /about \d+ (s|min) left$/.test(text))).toBe(true);
    await screenshotBothThemes(page, 'flash-complete');

    // The stick now holds the boot and data partitions.
    const table = JSON.parse(execFileSync('sfdisk', ['--json', stickImage]).toString()) as {
      partitiontable: { label: string; partitions: { type: string; bootable?: boolean }[] };
    };
    expect(table.partitiontable.label).toBe('dos');
    expect(table.partitiontable.partitions.map((partition) => partition.type)).toEqual(['c', '7']);
    expect(table.partitiontable.partitions[0].bootable).toBe(true);

    // Opened again, the screen still tells how the flash and its read-back ended.
    await page.reload();
    await flash.getByTestId('flash-complete').waitFor();
    expect(await flash.getByTestId('verify-result').textContent()).toContain('Verification Passed');
    expect(await navBadge().count()).toBe(0);
  }, 420_000);

  it('shows a flash that runs while the page is reloaded, with its badge, and then how it ended', async () => {
    await openFlashScreen();
    await chooseDrive(stickImage, stick.serial, '5 GB');
    await chooseTemplates(['Office']);
    const flash = section('Flash USB Drive');
    await flash.getByRole('checkbox', { name: 'Verify after writing' }).uncheck();
    await flash.getByRole('button', { name: 'Start' }).click();
    await confirmWipe();
    await flash.getByTestId('flash-stage').filter({ hasText: 'Copying software' }).waitFor({ timeout: 180_000 });

    await page.reload();
    await page.getByRole('heading', { name: 'Flash USB', exact: true }).waitFor();
    await navBadge().filter({ hasText: /^Flashing$/ }).waitFor();
    await flash.getByTestId('flash-stage').waitFor();
    expect(await flash.getByText('Making a bootable Brevault USB').count()).toBe(1);
    expect(await flash.getByRole('button', { name: 'Flashing…' }).isDisabled()).toBe(true);
    const driveBox = section('Select USB Drive').getByRole('textbox', { name: 'USB drive' });
    expect(await driveBox.inputValue()).toBe(optionOf(stickImage, stick.serial, '5 GB'));
    expect(await driveBox.isDisabled()).toBe(true);
    expect(await flash.getByText('Select a USB drive.').count()).toBe(0);
    await screenshotBothThemes(page, 'flash-reloaded-running');

    await flash.getByTestId('flash-complete').waitFor({ timeout: 240_000 });
    expect(await flash.getByTestId('flash-complete').textContent()).toContain('Flash Complete');
    expect(await navBadge().count()).toBe(0);
    await screenshotBothThemes(page, 'flash-reloaded-complete');
  }, 420_000);

  it('keeps the read-back of a flash that runs while the page is reloaded, and shows how it ended', async () => {
    await openFlashScreen();
    await chooseDrive(stickImage, stick.serial, '5 GB');
    await chooseTemplates(['Office']);
    const flash = section('Flash USB Drive');
    await flash.getByRole('checkbox', { name: 'Verify after writing' }).check();
    await flash.getByRole('button', { name: 'Start' }).click();
    await confirmWipe();
    await flash.getByTestId('flash-stage').filter({ hasText: 'Copying software' }).waitFor({ timeout: 180_000 });

    await page.reload();
    await page.getByRole('heading', { name: 'Flash USB', exact: true }).waitFor();
    await navBadge().waitFor();

    // The window that asked for the read-back is gone; the service still reads the stick back.
    await flash.getByTestId('verify-result').waitFor({ timeout: 240_000 });
    expect(await flash.getByTestId('verify-result').textContent()).toContain('Verification Passed');
    expect(await flash.getByTestId('flash-complete').textContent()).toContain('Flash Complete');
    expect(await navBadge().count()).toBe(0);

    const { result } = await callService(page, 'GetFlashStatus');
    const status = result as {
      flash: { number: number; state: string; verifyAfter: boolean };
      verify: { number: number; state: string; verification: { filesChecked: number; mismatches: unknown[] } } | null;
    };
    expect(status.flash).toMatchObject({ state: 'completed', verifyAfter: true });
    expect(status.verify?.number).toBe(status.flash.number + 1);
    expect(status.verify?.state).toBe('completed');
    expect(status.verify?.verification.mismatches).toEqual([]);
    expect(status.verify?.verification.filesChecked).toBeGreaterThan(0);
  }, 420_000);
});
