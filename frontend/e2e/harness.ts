// Starts the real program headless with its own data home and drives it with Debian's Chromium.
import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium, type BrowserContext, type Page } from 'playwright-core';

const here = dirname(fileURLToPath(import.meta.url));
export const repoRoot = resolve(here, '../..');
export const programPath = process.env.BREVAULT_BIN ?? join(repoRoot, 'build/brevault');
export const artifactsDir = join(repoRoot, 'test-artifacts');
export const chromiumPath = process.env.CHROMIUM_PATH ?? '/usr/lib/chromium/chromium';

export const chromiumArgs = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
];

export interface RunningProgram {
  /** The printed address with its token. */
  tokenUrl: string;
  /** http://127.0.0.1:<port> */
  origin: string;
  dataHome: string;
  configHome: string;
  output: () => string;
  /** Resolves when the process has ended (or ended the program it was replaced by). */
  exited: Promise<void>;
  stop: () => Promise<void>;
}

function waitForUrl(child: ChildProcess, output: () => string, timeoutMs: number): Promise<string> {
  return new Promise((resolvePromise, reject) => {
    const timer = setTimeout(() => {
      reject(new Error(`no UI address within ${timeoutMs} ms; output:\n${output()}`));
    }, timeoutMs);
    const check = () => {
      const match = /Brevault UI: (http:\/\/\S+)/.exec(output());
      if (match) {
        clearTimeout(timer);
        resolvePromise(match[1]);
      }
    };
    child.stdout?.on('data', check);
    child.once('exit', (code, signal) => {
      clearTimeout(timer);
      reject(new Error(`brevault exited (${code ?? signal}) before serving; output:\n${output()}`));
    });
  });
}

export interface ProgramOptions {
  /** Global options put before "--headless", e.g. ["--virtual-usb", dir]. */
  args?: string[];
  /** The executable to run instead of the build's, e.g. a copy that a test may replace. */
  executable?: string;
  /** A data home the test owns and keeps, e.g. to start a second program on the same data. */
  dataHome?: string;
  /** Environment changes for the program; undefined removes a variable (e.g. the session bus). */
  env?: Record<string, string | undefined>;
}

function programEnv(homes: Record<string, string>, changes: Record<string, string | undefined> = {}): NodeJS.ProcessEnv {
  const env: NodeJS.ProcessEnv = { ...process.env, ...homes };
  for (const [name, value] of Object.entries(changes)) {
    if (value === undefined) delete env[name];
    else env[name] = value;
  }
  return env;
}

/**
 * Starts `brevault --headless` with a fresh XDG_DATA_HOME (unless given), cache home and
 * configuration home, so no test reads or writes the user's own.
 */
export async function startProgram(options: ProgramOptions = {}): Promise<RunningProgram> {
  const executable = options.executable ?? programPath;
  if (!existsSync(executable)) {
    throw new Error(`${executable} does not exist: build the program (with the front end) first`);
  }
  const root = mkdtempSync(join(tmpdir(), 'brevault-e2e-'));
  const dataHome = options.dataHome ?? join(root, 'data');
  const cacheHome = join(root, 'cache');
  const configHome = join(root, 'config');
  mkdirSync(dataHome, { recursive: true });
  mkdirSync(cacheHome);
  mkdirSync(configHome);
  const child = spawn(executable, [...(options.args ?? []), '--headless'], {
    env: programEnv({ XDG_DATA_HOME: dataHome, XDG_CACHE_HOME: cacheHome, XDG_CONFIG_HOME: configHome }, options.env),
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let log = '';
  child.stdout.on('data', (chunk: Buffer) => (log += chunk.toString()));
  child.stderr.on('data', (chunk: Buffer) => (log += chunk.toString()));
  const exited = new Promise<void>((done) => child.once('exit', () => done()));

  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) {
      child.kill('SIGTERM');
      const killTimer = setTimeout(() => child.kill('SIGKILL'), 5000);
      await exited;
      clearTimeout(killTimer);
    }
    rmSync(root, { recursive: true, force: true });
  };

  try {
    const tokenUrl = await waitForUrl(child, () => log, 30_000);
    return { tokenUrl, origin: new URL(tokenUrl).origin, dataHome, configHome, output: () => log, exited, stop };
  } catch (error) {
    await stop();
    throw error;
  }
}

export interface Browser {
  context: BrowserContext;
  page: Page;
  close: () => Promise<void>;
}

/** Chromium with a fresh profile, signed in to the program through its token address. */
export async function openBrowser(program: RunningProgram): Promise<Browser> {
  const profile = mkdtempSync(join(tmpdir(), 'brevault-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath,
    headless: true,
    args: chromiumArgs,
    viewport: { width: 1280, height: 800 },
  });
  const page = context.pages()[0] ?? (await context.newPage());
  // Leaving an editor with unsaved changes asks the browser first; a test that moves on means it.
  page.on('dialog', (dialog) => void (dialog.type() === 'beforeunload' ? dialog.accept() : dialog.dismiss()));
  await page.goto(program.tokenUrl);
  return {
    context,
    page,
    close: async () => {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

export function screenshotPath(name: string): string {
  mkdirSync(artifactsDir, { recursive: true });
  return join(artifactsDir, name);
}

/** Calls a service method from the page, as the screens do, and returns the raw answer. */
export async function callService(page: Page, method: string, ...args: unknown[]): Promise<{ result?: unknown; error?: string }> {
  return page.evaluate(
    async ({ method, args }) => {
      const response = await fetch(`/api/call/${method}`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(args),
      });
      return response.json();
    },
    { method, args },
  );
}

/**
 * Drops files on a drop zone the way the window does: the window hands the paths and the zone's
 * element id to the service, which sends them back to the page as an event.
 */
export async function dropFiles(page: Page, paths: string[], dropZoneId: string): Promise<void> {
  const answer = await page.evaluate(
    async ({ paths, dropZoneId }) => {
      const response = await fetch('/api/shell/RouteDrop', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify([paths, dropZoneId]),
      });
      return response.status;
    },
    { paths, dropZoneId },
  );
  if (answer !== 200) throw new Error(`RouteDrop answered HTTP ${answer}`);
}

/** Opens `folder` in the in-page file browser titled `dialogName` and returns the dialog and its list. */
export async function browseTo(page: Page, dialogName: string, folder: string) {
  const dialog = page.getByRole('dialog', { name: dialogName });
  await dialog.waitFor();
  const pathBar = dialog.getByRole('textbox', { name: 'Folder path' });
  await pathBar.fill(folder);
  await pathBar.press('Enter');
  const list = dialog.getByRole('listbox', { name: 'Folder contents' });
  await list.getByRole('option').first().waitFor();
  return { dialog, list };
}

/** Takes `name`-light.png and `name`-dark.png of the current page. */
export async function screenshotBothThemes(page: Page, name: string): Promise<void> {
  const original = await page.evaluate(() => document.documentElement.getAttribute('data-mantine-color-scheme'));
  for (const scheme of ['light', 'dark']) {
    await page.evaluate((value) => document.documentElement.setAttribute('data-mantine-color-scheme', value), scheme);
    await page.screenshot({ path: screenshotPath(`${name}-${scheme}.png`), fullPage: true });
  }
  await page.evaluate((value) => {
    if (value) document.documentElement.setAttribute('data-mantine-color-scheme', value);
  }, original);
}
