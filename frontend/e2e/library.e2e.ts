// The deployment library screens against the real service: scripts with asset files, templates
// with an ordered task sequence.
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  browseTo as browseIn,
  callService as callIn,
  dropFiles,
  openBrowser,
  screenshotBothThemes,
  screenshotPath,
  startProgram,
  type Browser,
  type RunningProgram,
} from './harness';

let program: RunningProgram;
let browser: Browser;
let page: Page;
let sources: string;
let softwares: string;

beforeAll(async () => {
  program = await startProgram();
  browser = await openBrowser(program);
  page = browser.page;

  // Files the user picks: a folder with a sub-folder, a loose file and a file to drop.
  sources = mkdtempSync(join(tmpdir(), 'brevault-assets-'));
  mkdirSync(join(sources, 'payload', 'config'), { recursive: true });
  writeFileSync(join(sources, 'payload', 'setup.exe'), 'MZ installer');
  writeFileSync(join(sources, 'payload', 'config', 'setup.xml'), '<Configuration/>');
  writeFileSync(join(sources, 'notes.txt'), 'notes');
  writeFileSync(join(sources, 'dropped.ps1'), 'Write-Host dropped');

  // Downloads come from a later screen; the records file is written directly.
  softwares = join(program.dataHome, 'Brevault', 'Softwares');
  mkdirSync(softwares, { recursive: true });
  const record = (packageId: string, name: string, version: string, status: string) => ({
    packageId,
    name,
    version,
    status,
    installerHash: status === 'completed' ? 'A'.repeat(64) : '',
    installerPath: status === 'completed' ? `${packageId}/${version}/setup.exe` : '',
  });
  writeFileSync(
    join(softwares, 'downloaded.json'),
    JSON.stringify(
      [
        record('Mozilla.Firefox', 'Firefox', '128.0', 'completed'),
        record('Google.Chrome', 'Chrome', '126.0', 'failed'),
      ],
      null,
      2,
    ),
  );
});

afterAll(async () => {
  await browser?.close();
  await program?.stop();
  if (sources) rmSync(sources, { recursive: true, force: true });
});

const heading = (name: string) => page.getByRole('heading', { name, exact: true });
const notification = (text: string) => page.locator('.mantine-Notification-root').getByText(text, { exact: true });
const callService = (method: string, ...args: unknown[]) => callIn(page, method, ...args);
const browseTo = (dialogName: string, folder: string) => browseIn(page, dialogName, folder);

const taskOrder = () =>
  page.getByTestId('task-item').evaluateAll((items) => items.map((item) => item.getAttribute('aria-label')));

async function waitForOrder(expected: string[]): Promise<void> {
  await page.waitForFunction(
    (wanted) =>
      JSON.stringify(
        Array.from(document.querySelectorAll('[data-testid="task-item"]')).map((item) =>
          item.getAttribute('aria-label'),
        ),
      ) === JSON.stringify(wanted),
    expected,
  );
}

/** Drags a task by its handle onto the place of another task, with the mouse. */
async function dragTask(label: string, ontoLabel: string): Promise<void> {
  const handle = await page.getByRole('button', { name: `Reorder ${label}` }).boundingBox();
  const target = await page.getByRole('listitem', { name: ontoLabel }).boundingBox();
  if (!handle || !target) throw new Error('task rows are not visible');
  const startX = handle.x + handle.width / 2;
  const startY = handle.y + handle.height / 2;
  await page.mouse.move(startX, startY);
  await page.mouse.down();
  await page.mouse.move(startX, startY + (target.y > handle.y ? 8 : -8), { steps: 4 });
  await page.mouse.move(startX, target.y + target.height / 2, { steps: 12 });
  await page.mouse.up();
}

describe('scripts', () => {
  it('shows the empty list', async () => {
    await page.goto(`${program.origin}/scripts`);
    await heading('Scripts (0)').waitFor();
    await page.getByText('No scripts found').waitFor();
    expect(await page.getByRole('button', { name: 'Create script' }).isVisible()).toBe(true);
  });

  it('creates a script with assets from the file browser and a drop, and PowerShell code', async () => {
    await page.getByRole('button', { name: 'Create', exact: true }).click();
    await heading('New script').waitFor();
    expect(new URL(page.url()).pathname).toBe('/scriptcreate');

    // Validation lives on the field: the message under it, the focus moved there, no alarm.
    const name = page.getByRole('textbox', { name: 'Script Name' });
    await page.getByRole('button', { name: 'Save' }).click();
    await page.getByText('Script name is required.', { exact: true }).waitFor();
    expect(await name.evaluate((input) => input === document.activeElement)).toBe(true);
    await name.fill('Net-Setup');
    await page.getByText('Only letters (a-z, A-Z), numbers (0-9), and spaces are allowed').waitFor();
    await page.getByRole('button', { name: 'Save' }).focus();
    await page.getByRole('button', { name: 'Save' }).press('Enter');
    await page.getByText('Fix the script name before saving.', { exact: true }).waitFor();
    expect(await name.getAttribute('aria-invalid')).toBe('true');
    expect(await name.evaluate((input) => input === document.activeElement)).toBe(true);
    expect(await page.locator('.mantine-Notification-root').count()).toBe(0);
    await screenshotBothThemes(page, 'script-name-invalid');
    await name.fill(' Net Setup ');

    // A folder, through the folder chooser.
    await page.getByRole('button', { name: 'Add folder' }).click();
    const folder = await browseTo('Select asset folder', sources);
    await folder.list.getByRole('option', { name: 'payload' }).click();
    await folder.dialog.getByRole('button', { name: 'Select folder' }).click();
    const tree = page.getByRole('tree', { name: 'Assets' });
    await tree.getByRole('treeitem', { name: 'payload' }).waitFor();
    await tree.getByRole('treeitem', { name: 'config' }).waitFor();

    // A file, through the multi-file chooser.
    await page.getByRole('button', { name: 'Add files' }).click();
    const files = await browseTo('Select asset files', sources);
    await files.list.getByRole('option', { name: 'notes.txt' }).click();
    await files.dialog.getByRole('button', { name: 'Open', exact: true }).click();
    await tree.getByRole('treeitem', { name: 'notes.txt' }).waitFor();

    // A drop, routed by the window to the drop zone's id.
    expect(await page.locator('#script-assets-drop-zone').isVisible()).toBe(true);
    await dropFiles(page, [join(sources, 'dropped.ps1')], 'script-assets-drop-zone');
    await tree.getByRole('treeitem', { name: 'dropped.ps1' }).waitFor();

    const code = page.locator('.cm-content');
    await code.click();
    await page.keyboard.type("Write-Host 'installing'\n$setup = Join-Path $PSScriptRoot 'setup.exe'");
    // The string is highlighted in a colour of its own.
    const colours = await page.evaluate(() => {
      const line = document.querySelector('.cm-line')!;
      const string = Array.from(line.querySelectorAll('span')).find((span) => span.textContent === "'installing'");
      return { line: getComputedStyle(line).color, string: string ? getComputedStyle(string).color : null };
    });
    expect(colours.string).not.toBeNull();
    expect(colours.string).not.toBe(colours.line);
    await page.screenshot({ path: screenshotPath('script-editor.png'), fullPage: true });

    await page.getByRole('button', { name: 'Save' }).click();
    await heading('Scripts (1)').waitFor();
    const row = page.getByRole('listitem', { name: 'Net Setup' });
    await row.getByText('4 assets').waitFor();
    expect(await row.getByText('PowerShell Script').isVisible()).toBe(true);

    const folderOnDisk = join(softwares, 'custom', 'Net Setup');
    expect(readFileSync(join(folderOnDisk, 'setup.exe'), 'utf8')).toBe('MZ installer');
    expect(existsSync(join(folderOnDisk, 'config', 'setup.xml'))).toBe(true);
    expect(existsSync(join(folderOnDisk, 'notes.txt'))).toBe(true);
    expect(existsSync(join(folderOnDisk, 'dropped.ps1'))).toBe(true);
    const stored = await callService('GetScript', 'Net Setup');
    expect((stored.result as { scriptContent: string }).scriptContent).toBe(
      "Write-Host 'installing'\n$setup = Join-Path $PSScriptRoot 'setup.exe'",
    );
  });

  it('edits and renames the script, removing an asset', async () => {
    await page.getByRole('button', { name: 'Actions for Net Setup' }).click();
    await page.getByRole('menuitem', { name: 'Edit' }).click();
    const name = page.getByRole('textbox', { name: 'Script Name' });
    await page.waitForFunction(
      () =>
        (document.querySelector('input[placeholder="Write a name for this script"]') as HTMLInputElement)?.value ===
        'Net Setup',
    );
    const tree = page.getByRole('tree', { name: 'Assets' });
    await tree.getByRole('treeitem', { name: 'config' }).waitFor();
    await page.getByRole('button', { name: 'Remove notes.txt' }).click();
    expect(await tree.getByRole('treeitem', { name: 'notes.txt' }).count()).toBe(0);
    await name.fill('Net Tools');
    await page.getByRole('button', { name: 'Save' }).click();

    await heading('Scripts (1)').waitFor();
    await page.getByRole('listitem', { name: 'Net Tools' }).getByText('3 assets').waitFor();
    const renamed = join(softwares, 'custom', 'Net Tools');
    expect(existsSync(join(renamed, 'config', 'setup.xml'))).toBe(true);
    expect(existsSync(join(renamed, 'notes.txt'))).toBe(false);
    expect(existsSync(join(softwares, 'custom', 'Net Setup'))).toBe(false);
  });

  it('shows the service refusal of a duplicate name', async () => {
    await page.getByRole('button', { name: 'Create', exact: true }).click();
    await page.getByRole('textbox', { name: 'Script Name' }).fill('net tools');
    await page.locator('.cm-content').click();
    await page.keyboard.type('Get-Date');
    await page.getByRole('button', { name: 'Save' }).click();
    await notification('a script with the name "net tools" already exists').waitFor();
    expect(new URL(page.url()).pathname).toBe('/scriptcreate');

    // A second script for the task sequence, written with the automatic install switch.
    await page.getByRole('textbox', { name: 'Script Name' }).fill('Cleanup');
    await page.getByRole('switch', { name: 'Brevault Automatic Software Install Agent' }).check({ force: true });
    expect(await page.locator('.cm-content').count()).toBe(0);
    await page.getByRole('button', { name: 'Save' }).click();
    await heading('Scripts (2)').waitFor();
    expect(await page.getByRole('listitem', { name: 'Cleanup' }).getByText('Software').isVisible()).toBe(true);
  });
});

describe('templates', () => {
  it('builds a task sequence, reorders it by drag and drop, and keeps the order', async () => {
    await page.goto(`${program.origin}/templates`);
    await heading('Deployment Templates (0)').waitFor();
    await page.getByText('No templates found').waitFor();
    await page.getByRole('button', { name: 'Create', exact: true }).click();
    await heading('New template').waitFor();

    await page.getByRole('textbox', { name: 'Template Name' }).fill('Office PCs');
    const account = page.getByRole('group', { name: 'Account 1' });
    await account.getByRole('textbox', { name: 'Username' }).fill('admin');
    await account.getByRole('textbox', { name: 'Password' }).fill('Secret1');
    await account.getByRole('button', { name: 'Show password' }).click();
    expect(await account.getByRole('textbox', { name: 'Password' }).getAttribute('type')).toBe('text');

    await page.getByRole('button', { name: 'Add script' }).click();
    const scriptPicker = page.getByRole('dialog', { name: 'Add Script' });
    await scriptPicker.getByLabel('Net Tools').check();
    await scriptPicker.getByLabel('Cleanup').check();
    await scriptPicker.getByRole('button', { name: 'Add selected' }).click();
    await page.getByRole('button', { name: 'Add software' }).click();
    const softwarePicker = page.getByRole('dialog', { name: 'Add Software' });
    await softwarePicker.getByLabel('Firefox 128.0').waitFor();
    expect(await softwarePicker.getByText(/Chrome/).count()).toBe(0);
    await softwarePicker.getByLabel('Firefox 128.0').check();
    await softwarePicker.getByRole('button', { name: 'Add selected' }).click();
    await waitForOrder(['Net Tools', 'Cleanup', 'Firefox 128.0']);

    await dragTask('Firefox 128.0', 'Net Tools');
    await waitForOrder(['Firefox 128.0', 'Net Tools', 'Cleanup']);

    await dragTask('Cleanup', 'Net Tools');
    await waitForOrder(['Firefox 128.0', 'Cleanup', 'Net Tools']);
    await page.screenshot({ path: screenshotPath('template-editor.png'), fullPage: true });

    await page.getByRole('button', { name: 'Save' }).click();
    await heading('Deployment Templates (1)').waitFor();
    await page.getByRole('listitem', { name: 'Office PCs' }).getByText('1 account').waitFor();

    await page.reload();
    await page.getByRole('button', { name: 'Actions for Office PCs' }).click();
    await page.getByRole('menuitem', { name: 'Edit' }).click();
    await heading('Edit template').waitFor();
    await waitForOrder(['Firefox 128.0', 'Cleanup', 'Net Tools']);
    expect(await taskOrder()).toEqual(['Firefox 128.0', 'Cleanup', 'Net Tools']);

    const file = JSON.parse(readFileSync(join(program.dataHome, 'Brevault', 'templates', 'Office PCs.json'), 'utf8'));
    expect(file.taskSequence.map((task: { type: string }) => task.type)).toEqual(['software', 'script', 'script']);
    expect(file.accounts).toEqual([{ username: 'admin', password: 'Secret1', accountType: 'Administrator' }]);
    expect(file.autoDownloadDrivers).toBe(true);
  });

  it('shows the service refusal of a duplicate template name', async () => {
    await page.goto(`${program.origin}/templatecreate`);
    await page.getByRole('textbox', { name: 'Template Name' }).fill('Office PCs');
    const account = page.getByRole('group', { name: 'Account 1' });
    await account.getByRole('textbox', { name: 'Username' }).fill('admin');
    await account.getByRole('textbox', { name: 'Password' }).fill('pw');
    await page.getByRole('button', { name: 'Save' }).click();
    await notification('a template with the name "Office PCs" already exists').waitFor();
    expect(new URL(page.url()).pathname).toBe('/templatecreate');
  });

  it('flags a deleted script in the sequence and refuses to save until it is removed', async () => {
    expect(await callService('DeleteScript', 'Cleanup')).toEqual({ result: null });
    await page.goto(`${program.origin}/templatecreate?name=Office%20PCs`);
    const gone = page.getByRole('listitem').filter({ hasText: 'Script is no longer available' });
    await gone.waitFor();
    await page.getByRole('button', { name: 'Save' }).click();
    await page
      .getByRole('alert')
      .filter({ hasText: 'Remove unavailable software or scripts from the task sequence before saving.' })
      .waitFor();

    await gone.getByRole('button', { name: /^Remove / }).click();
    const drivers = page.getByRole('switch', { name: /Automatically download latest drivers/ });
    // Clear of the sticky Save bar, which a forced click would hit instead.
    await drivers.evaluate((input) => input.scrollIntoView({ block: 'center' }));
    await drivers.uncheck({ force: true });
    await page.getByRole('button', { name: 'Save' }).click();
    await heading('Deployment Templates (1)').waitFor();
    const stored = await callService('GetTemplate', 'Office PCs');
    const template = stored.result as { taskSequence: { type: string }[]; autoDownloadDrivers: boolean };
    expect(template.taskSequence.map((task) => task.type)).toEqual(['software', 'script']);
    expect(template.autoDownloadDrivers).toBe(false);
  });
});

describe('unsaved edits', () => {
  const leaveDialog = () => page.getByRole('dialog', { name: 'Leave without saving?' });

  it('asks before a script editor with changes is left, and keeps the code under the automatic switch', async () => {
    await page.goto(`${program.origin}/scriptcreate`);
    await heading('New script').waitFor();
    // Nothing typed yet: leaving asks nothing.
    await page.getByRole('navigation', { name: 'Main navigation' }).getByRole('button', { name: 'Templates' }).click();
    await heading('Deployment Templates (1)').waitFor();

    await page.goto(`${program.origin}/scriptcreate`);
    await page.getByRole('textbox', { name: 'Script Name' }).fill('Draft');
    await page.locator('.cm-content').click();
    await page.keyboard.type('Write-Host kept');
    const automatic = page.getByRole('switch', { name: 'Brevault Automatic Software Install Agent' });
    await automatic.check({ force: true });
    expect(await page.locator('.cm-content').count()).toBe(0);
    await automatic.uncheck({ force: true });
    await page.locator('.cm-content').getByText('Write-Host kept').waitFor();

    await page.getByRole('navigation', { name: 'Main navigation' }).getByRole('button', { name: 'Setup' }).click();
    await leaveDialog().getByText('Your changes to this script are not saved.', { exact: false }).waitFor();
    await screenshotBothThemes(page, 'script-leave-confirm');
    await leaveDialog().getByRole('button', { name: 'Keep editing' }).click();
    expect(new URL(page.url()).pathname).toBe('/scriptcreate');
    expect(await page.getByRole('textbox', { name: 'Script Name' }).inputValue()).toBe('Draft');

    await page.getByRole('button', { name: 'Cancel' }).click();
    await leaveDialog().getByRole('button', { name: 'Leave without saving' }).click();
    await heading('Scripts (1)').waitFor();
    expect((await callService('ListScripts')).result).toHaveLength(1);
  });

  it('asks before a template editor with changes is left through Back', async () => {
    await page.goto(`${program.origin}/templates`);
    await page.getByRole('button', { name: 'Actions for Office PCs' }).click();
    await page.getByRole('menuitem', { name: 'Edit' }).click();
    await heading('Edit template').waitFor();
    await page.getByRole('textbox', { name: 'Template Name' }).fill('Office PCs 2');
    await page.goBack();
    await leaveDialog().getByText('Your changes to this template are not saved.', { exact: false }).waitFor();
    await leaveDialog().getByRole('button', { name: 'Keep editing' }).click();
    expect(await page.getByRole('textbox', { name: 'Template Name' }).inputValue()).toBe('Office PCs 2');
    expect(new URL(page.url()).pathname).toBe('/templatecreate');
  });
});

describe('template accounts', () => {
  it('refuses, on the field, a template without an administrator', async () => {
    await page.goto(`${program.origin}/templatecreate`);
    await heading('New template').waitFor();
    await page.getByRole('textbox', { name: 'Template Name' }).fill('No Admin');
    const account = page.getByRole('group', { name: 'Account 1' });
    await account.getByRole('textbox', { name: 'Username' }).fill('user');
    await account.getByRole('textbox', { name: 'Password' }).fill('pw');
    await account.getByRole('textbox', { name: 'Account Type' }).click();
    await page.getByRole('option', { name: 'Local' }).click();
    const rule = page.getByTestId('accounts-error');
    expect(await rule.textContent()).toBe('At least one administrator account is required.');
    await screenshotBothThemes(page, 'template-no-admin');

    await page.getByRole('button', { name: 'Save' }).click();
    await page.waitForFunction(() => document.activeElement?.textContent === 'Add account');
    expect(new URL(page.url()).pathname).toBe('/templatecreate');
    expect(existsSync(join(program.dataHome, 'Brevault', 'templates', 'No Admin.json'))).toBe(false);

    // Removing the last account breaks the same rule.
    await account.getByRole('textbox', { name: 'Account Type' }).click();
    await page.getByRole('option', { name: 'Administrator' }).click();
    expect(await rule.count()).toBe(0);
    await page.getByRole('button', { name: 'Remove account 1' }).click();
    await rule.waitFor();
    await page.getByRole('button', { name: 'Save' }).click();
    expect(existsSync(join(program.dataHome, 'Brevault', 'templates', 'No Admin.json'))).toBe(false);
  });
});

describe('script deletion', () => {
  it('deletes a script and its folder from the row menu', async () => {
    await page.goto(`${program.origin}/scripts`);
    await heading('Scripts (1)').waitFor();
    await page.getByRole('button', { name: 'Actions for Net Tools' }).click();
    await page.getByRole('menuitem', { name: 'Delete' }).click();
    await page.getByRole('dialog', { name: 'Delete script?' }).getByRole('button', { name: 'Delete' }).click();
    await heading('Scripts (0)').waitFor();
    await page.getByText('No scripts found').waitFor();
    expect(existsSync(join(softwares, 'custom', 'Net Tools'))).toBe(false);
  });
});
