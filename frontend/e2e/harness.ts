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
const chromiumPath = process.env.CHROMIUM_PATH ?? '/usr/lib/chromium/chromium';

const chromiumArgs = [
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
  output: () => string;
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

/** Starts `brevault --headless` with a fresh XDG_DATA_HOME (and cache home). */
export async function startProgram(): Promise<RunningProgram> {
  if (!existsSync(programPath)) {
    throw new Error(`${programPath} does not exist: build the program (with the front end) first`);
  }
  const root = mkdtempSync(join(tmpdir(), 'brevault-e2e-'));
  const dataHome = join(root, 'data');
  const cacheHome = join(root, 'cache');
  mkdirSync(dataHome);
  mkdirSync(cacheHome);
  const child = spawn(programPath, ['--headless'], {
    env: { ...process.env, XDG_DATA_HOME: dataHome, XDG_CACHE_HOME: cacheHome },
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
    return { tokenUrl, origin: new URL(tokenUrl).origin, dataHome, output: () => log, stop };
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
