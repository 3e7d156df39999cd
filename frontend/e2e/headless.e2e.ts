// A machine without a desktop session, as a server is: no session bus, so no keyring (Secret
// Service) for the assistant's API key, and no desktop handler to open folders with.
import { mkdirSync, readFileSync, statSync, writeFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { callService, openBrowser, screenshotBothThemes, startProgram, type Browser, type RunningProgram } from './harness';

let program: RunningProgram;
let browser: Browser;
let page: Page;

beforeAll(async () => {
  program = await startProgram({ env: { DBUS_SESSION_BUS_ADDRESS: undefined, DISPLAY: undefined, WAYLAND_DISPLAY: undefined } });
  browser = await openBrowser(program);
  page = browser.page;
}, 60_000);

afterAll(async () => {
  await browser?.close();
  await program?.stop();
});

const askForKey = 'Add your OpenRouter API key in Settings to chat with Olvi Agent.';
const agentCard = () => page.locator('section', { has: page.getByRole('heading', { name: 'Olvi Agent', exact: true }) });

describe('the assistant API key without a keyring', () => {
  const key = 'sk-or-headless-test-key';
  const keyFile = () => join(program.configHome, 'Brevault', 'agent-api-key');

  it('says in the key card that no keyring is running, and offers a file with its trade-off', async () => {
    await page.goto(`${program.origin}/olviagent`);
    await page.getByText(askForKey).waitFor();
    await page.getByRole('button', { name: 'Open Settings' }).click();
    await page.getByLabel('API Key', { exact: true }).fill(key);
    await page.getByRole('button', { name: 'Save', exact: true }).click();

    const note = agentCard().getByRole('alert', { name: 'The API key was not saved' });
    await note.waitFor();
    expect(await note.textContent()).toContain('no keyring (Secret Service) is running');
    const offer = agentCard().getByRole('alert', { name: 'Keep the key in a file instead?' });
    expect(await offer.textContent()).toContain(keyFile());
    expect(await offer.textContent()).toContain('anyone who can read your files or your backups can read the key');
    // Nothing is written until the user chooses the file.
    expect(existsSync(keyFile())).toBe(false);
    await screenshotBothThemes(page, 'settings-agent-key-no-keyring');
  });

  it('keeps the key in an owner-only file once chosen, and the assistant stops asking', async () => {
    await agentCard().getByRole('button', { name: 'Keep the key in a file' }).click();
    await agentCard().getByText('API Key Saved', { exact: true }).waitFor();
    expect(await agentCard().getByTestId('agent-key-storage').textContent()).toContain(keyFile());
    expect(await agentCard().getByRole('alert', { name: 'The API key was not saved' }).count()).toBe(0);
    expect(statSync(keyFile()).mode & 0o777).toBe(0o600);
    expect(readFileSync(keyFile(), 'utf8')).toBe(key);
    expect(program.output()).not.toContain(key);
    expect((await callService(page, 'GetAgentApiKeyStatus')).result).toEqual({ saved: true, storage: 'file', keyFile: keyFile() });
    await screenshotBothThemes(page, 'settings-agent-key-in-file');

    await page.goto(`${program.origin}/olviagent`);
    await page.getByRole('textbox', { name: 'Message' }).waitFor();
    expect(await page.getByText(askForKey).count()).toBe(0);
  });

  it('removes the key file when the key is cleared', async () => {
    await page.goto(`${program.origin}/settings`);
    await agentCard().getByRole('button', { name: 'Clear' }).click();
    await page.getByText('Olvi Agent API key removed.').waitFor();
    expect(existsSync(keyFile())).toBe(false);
    await page.goto(`${program.origin}/olviagent`);
    await page.getByText(askForKey).waitFor();
  });
});

describe('opening a folder without a desktop handler', () => {
  it('shows the script folder to copy', async () => {
    const saved = await callService(page, 'SaveScript', '', 'Net Tools', false, 'Write-Host tools', []);
    expect(saved.error).toBeUndefined();
    await page.goto(`${program.origin}/scripts`);
    await page.getByRole('button', { name: 'Actions for Net Tools' }).click();
    await page.getByRole('menuitem', { name: 'Open file location' }).click();

    const dialog = page.getByRole('dialog', { name: 'Open this folder yourself' });
    await dialog.waitFor();
    const folder = join(program.dataHome, 'Brevault', 'Softwares', 'custom', 'Net Tools');
    expect(await dialog.getByRole('textbox').inputValue()).toBe(folder);
    expect(await dialog.textContent()).toContain(`failed to open script folder "${folder}"`);
    expect(await page.locator('.mantine-Notification-root').count()).toBe(0);
    // The dialog fades in; the picture is taken once it has.
    await page.waitForFunction(() => {
      const shown = document.querySelector('[role="dialog"]');
      return shown !== null && getComputedStyle(shown).opacity === '1';
    });
    await screenshotBothThemes(page, 'scripts-open-location-headless');
  });

  it('reports a download location that cannot be opened with its folder', async () => {
    const softwares = join(program.dataHome, 'Brevault', 'Softwares');
    const folder = join(softwares, 'Contoso', 'Tool', '1.0');
    mkdirSync(folder, { recursive: true });
    writeFileSync(join(folder, 'setup.exe'), 'MZ');
    const record = {
      packageId: 'Contoso.Tool',
      name: 'Tool',
      version: '1.0',
      status: 'completed',
      installerHash: 'A'.repeat(64),
      installerPath: 'Contoso/Tool/1.0/setup.exe',
    };
    writeFileSync(join(softwares, 'downloaded.json'), JSON.stringify([record], null, 2));
    const answer = await callService(page, 'OpenDownloadedSoftwareLocation', 'Contoso.Tool');
    expect(answer.error).toMatch(new RegExp(`^failed to open downloaded software location "${folder}": .+`));
  });
});
