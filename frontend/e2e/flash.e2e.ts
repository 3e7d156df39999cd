// A whole flash against the real service: a prepared image and a template, a virtual USB stick
// backed by a sparse 3 GiB image file, and the Flash USB screen from choosing the drive to
// "Flash Complete". The stick is really partitioned, formatted, mounted and filled (needs root).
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

const stick = {
  image: 'stick.img',
  vendor: 'Brevault',
  product: 'Virtual Stick',
  serial: 'BV-E2E-0001',
  uniqueId: '0083001002000000000000000000e2e1',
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

describe('flash', () => {
  it('has a prepared image, a template and software to carry', async () => {
    const imported = await callService(page, 'ImportIso', join(fixtures, 'media', 'windows.iso'));
    expect(imported.error).toBeUndefined();
    expect((await callService(page, 'ExtractIso', imported.result)).error).toBeUndefined();
    expect((await callService(page, 'GetIsoInfo')).result).toMatchObject({ Build: '22631' });
    const accounts = [{ username: 'admin', password: 'Deploy-2024', accountType: 'Administrator' }];
    expect((await callService(page, 'CreateTemplate', 'Office', accounts, [], true)).error).toBeUndefined();

    // The fixture's install.wim is tiny: a sizeable download makes the copy last long enough to
    // report its speed and time left.
    const softwares = join(program.dataHome, 'Brevault', 'Softwares');
    mkdirSync(softwares, { recursive: true });
    writeLargeFile(join(softwares, 'payload.bin'), 2 * 1024 * 1024 * 1024);
  }, 120_000);

  it('wipes the virtual stick after asking and ends with "Flash Complete", telling speed and time left', async () => {
    await page.goto(`${program.origin}/flashusb`);
    await page.getByRole('heading', { name: 'Flash USB', exact: true }).waitFor();

    await section('Select USB Drive').getByRole('textbox', { name: 'USB drive' }).click();
    await page
      .getByRole('option', { name: `Brevault Virtual Stick (5 GB) — ${stickImage}, serial ${stick.serial}`, exact: true })
      .click();
    await section('Select Templates').getByRole('textbox', { name: 'Deployment templates' }).click();
    await page.getByRole('option', { name: 'Office' }).click();
    await page.keyboard.press('Escape');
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
  }, 420_000);
});
