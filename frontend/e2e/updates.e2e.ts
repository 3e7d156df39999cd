// Self-update through the window: a copy of the program, built with the test hooks, follows a
// release feed that this test serves on 127.0.0.1 with artifacts signed by a key made here. The
// feed and the download can be held open to catch the updater mid-step. The release artifact is
// a small script, so "Restart and apply" can be seen replacing the copy and running it.
import { execFileSync } from 'node:child_process';
import { createHash, generateKeyPairSync, sign } from 'node:crypto';
import { copyFileSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  callService,
  openBrowser,
  programPath,
  screenshotBothThemes,
  screenshotPath,
  startProgram,
  type Browser,
  type RunningProgram,
} from './harness';

// --- the release feed ---------------------------------------------------------------------

const { publicKey, privateKey } = generateKeyPairSync('ed25519');
const updateKey = publicKey.export({ format: 'der', type: 'spki' }).subarray(-32).toString('base64');
const platformKey = process.arch === 'arm64' ? 'linux-aarch64' : 'linux-x86_64';

/** What a release's `release_signature` signs: the bytes bound to channel, version and platform. */
function releaseStatement(version: string, artifact: Buffer): string {
  const digest = createHash('sha256').update(artifact).digest('hex');
  return `brevault-release v1\nstable\n${version}\n${platformKey}\n${digest}\n`;
}

function releaseProgram(version: string): Buffer {
  return Buffer.from(`#!/bin/sh\necho "Brevault ${version} restarted with: $*"\n`);
}

/** A point where the server stops until the test lets it go on. */
class Gate {
  private reach!: () => void;
  private pass!: () => void;
  readonly reached = new Promise<void>((resolve) => (this.reach = resolve));
  readonly passed = new Promise<void>((resolve) => (this.pass = resolve));
  arrive(): void {
    this.reach();
  }
  open(): void {
    this.pass();
  }
}

class ReleaseServer {
  version = '1.0.0';
  artifact = releaseProgram('1.0.0');
  /** Signed bytes; differs from `artifact` to serve a tampered download. */
  signedArtifact = this.artifact;
  /** Held: the next feed request waits at this gate. */
  feedGate: Gate | null = null;
  /** Held: the next download sends half the artifact, then waits at this gate. */
  downloadGate: Gate | null = null;
  private readonly server: Server;

  constructor() {
    this.server = createServer((request, response) => {
      void (async () => {
        if (request.url === '/stable/latest.json') {
          const gate = this.take('feedGate');
          if (gate) {
            gate.arrive();
            await gate.passed;
          }
          response.writeHead(200, { 'Content-Type': 'application/json' });
          response.end(JSON.stringify(this.feed()));
        } else if (request.url === '/files/brevault') {
          const body = this.artifact;
          const gate = this.take('downloadGate');
          response.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': body.length });
          if (gate) {
            const half = Math.floor(body.length / 2);
            response.write(body.subarray(0, half));
            gate.arrive();
            await gate.passed;
            response.end(body.subarray(half));
          } else {
            response.end(body);
          }
        } else {
          response.writeHead(404).end();
        }
      })();
    });
  }

  private take(name: 'feedGate' | 'downloadGate'): Gate | null {
    const gate = this[name];
    this[name] = null;
    return gate;
  }

  /** Offers `version` with a correctly signed artifact. */
  offer(version: string): void {
    this.version = version;
    this.artifact = releaseProgram(version);
    this.signedArtifact = this.artifact;
  }

  async listen(): Promise<void> {
    await new Promise<void>((resolve) => this.server.listen(0, '127.0.0.1', resolve));
  }

  url(path: string): string {
    return `http://127.0.0.1:${(this.server.address() as AddressInfo).port}${path}`;
  }

  close(): void {
    this.server.closeAllConnections();
    this.server.close();
  }

  private feed() {
    return {
      version: this.version,
      name: `Brevault ${this.version}`,
      notes: 'Signed releases, checked before they are applied.',
      pub_date: '2026-12-01T10:20:30Z',
      channel: 'stable',
      platforms: {
        [platformKey]: {
          url: this.url('/files/brevault'),
          size: this.artifact.length,
          signature: sign(null, this.signedArtifact, privateKey).toString('base64'),
          release_signature: sign(
            null,
            Buffer.from(releaseStatement(this.version, this.signedArtifact)),
            privateKey,
          ).toString('base64'),
        },
      },
    };
  }
}

// --- the page -----------------------------------------------------------------------------

const nav = (page: Page) => page.getByRole('navigation', { name: 'Main navigation' });
const badge = (page: Page) => nav(page).getByTestId('update-nav-badge');
const notice = (page: Page) => page.getByTestId('update-notice');
const stateLine = (page: Page) => page.getByTestId('update-state');
const button = (page: Page, name: string) => page.getByRole('button', { name, exact: true });

async function expectState(page: Page, text: string): Promise<void> {
  await page.waitForFunction(
    (wanted) => document.querySelector('[data-testid="update-state"]')?.textContent === wanted,
    text,
    { timeout: 15_000 },
  );
}

/** Resolves once the page has read the update status `count` more times. */
function statusReads(page: Page, count: number): Promise<void> {
  return new Promise((resolve) => {
    let seen = 0;
    const onResponse = (response: { url: () => string }) => {
      if (!response.url().endsWith('/api/call/GetUpdateStatus')) return;
      seen += 1;
      if (seen < count) return;
      page.off('response', onResponse);
      resolve();
    };
    page.on('response', onResponse);
  });
}

// --- a development build --------------------------------------------------------------------

describe('a development build', () => {
  let program: RunningProgram;
  let browser: Browser;

  beforeAll(async () => {
    program = await startProgram();
    browser = await openBrowser(program);
  });

  afterAll(async () => {
    await browser?.close();
    await program?.stop();
  });

  it('shows the program version and says beside the disabled check why it cannot check', async () => {
    const { page } = browser;
    await page.goto(`${program.origin}/settings`);
    await expectState(page, 'Not checked yet');
    const version = execFileSync(programPath, ['--version'], { encoding: 'utf8' }).trim();
    expect(await page.getByTestId('update-running-version').textContent()).toBe(version);
    expect(await button(page, 'Check for updates').isDisabled()).toBe(true);
    expect(await page.getByTestId('update-cannot-check').textContent()).toBe(
      'This build of Brevault has no update feed configured, so it cannot check for updates.',
    );
    expect(await stateLine(page).textContent()).toBe('Not checked yet');
    expect(await badge(page).count()).toBe(0);
    await screenshotBothThemes(page, 'settings-update-no-feed');
  });
});

// --- a release build following the test feed ------------------------------------------------

describe('a release build', () => {
  const feed = new ReleaseServer();
  let folder: string;
  let executable: string;
  let program: RunningProgram;
  let browser: Browser;
  let page: Page;
  const automaticCheck = new Gate();

  beforeAll(async () => {
    await feed.listen();
    // The restart replaces the program it runs from: a copy, never the build's own.
    folder = mkdtempSync(join(tmpdir(), 'brevault-update-'));
    executable = join(folder, 'brevault');
    copyFileSync(programPath, executable);
    feed.feedGate = automaticCheck;
    program = await startProgram({
      executable,
      args: [
        '--test-update-version',
        '1.0.0',
        '--test-update-feed',
        feed.url('/stable/latest.json'),
        '--test-update-key',
        updateKey,
      ],
    });
    browser = await openBrowser(program);
    page = browser.page;
  });

  afterAll(async () => {
    await browser?.close();
    await program?.stop();
    feed.close();
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  it('shows the automatic check while the feed answers, then that it is up to date', async () => {
    await automaticCheck.reached;
    await page.goto(`${program.origin}/settings`);
    await expectState(page, 'Checking for updates…');
    expect(await page.getByTestId('update-running-version').textContent()).toBe('Brevault 1.0.0');
    expect(await button(page, 'Check for updates').isDisabled()).toBe(true);
    expect(await badge(page).count()).toBe(0);
    const changelog = page.getByRole('link', { name: 'View Changelog' });
    expect(await changelog.getAttribute('href')).toBe('https://brevault.app/changelog');

    automaticCheck.open();
    await expectState(page, 'You are up to date');
    expect(await button(page, 'Check for updates').isEnabled()).toBe(true);
    expect(await button(page, 'Download and install').count()).toBe(0);
  });

  it('announces a new version with a badge and a notice until the notice is dismissed', async () => {
    await nav(page).getByRole('button', { name: 'Setup', exact: true }).click();
    feed.offer('2.0.0');
    expect(await callService(page, 'CheckForUpdates')).toEqual({ result: null });
    await notice(page).getByText('A new version of Brevault (v2.0.0) is available.').waitFor();
    await badge(page).waitFor();
    await page.screenshot({ path: screenshotPath('update-notice.png') });

    await notice(page).getByRole('button', { name: 'Dismiss notification' }).click();
    await notice(page).waitFor({ state: 'hidden' });
    expect(await badge(page).isVisible()).toBe(true);

    // The same version found again stays dismissed.
    const reads = statusReads(page, 2);
    expect(await callService(page, 'CheckForUpdates')).toEqual({ result: null });
    await reads;
    expect(await notice(page).count()).toBe(0);

    // A newer one is announced; following the notice opens Settings.
    feed.offer('2.1.0');
    expect(await callService(page, 'CheckForUpdates')).toEqual({ result: null });
    await notice(page).getByText('A new version of Brevault (v2.1.0) is available.').waitFor();
    await notice(page).getByRole('button', { name: 'Go to Settings' }).click();
    await expectState(page, 'Update available: v2.1.0');
    expect(new URL(page.url()).pathname).toBe('/settings');
    await notice(page).waitFor({ state: 'hidden' });
    expect(await page.getByText('Brevault 2.1.0', { exact: true }).isVisible()).toBe(true);
    expect(await button(page, 'Download and install').isEnabled()).toBe(true);
    await screenshotBothThemes(page, 'settings-update-available');
  });

  it('reports a tampered download as failed and keeps the program', async () => {
    const genuine = feed.artifact;
    feed.artifact = Buffer.from(genuine.toString().replace('restarted', 'RESTARTED'));
    await button(page, 'Download and install').click();
    await expectState(page, 'Update failed: v2.1.0');
    expect(await page.getByTestId('update-error').textContent()).toBe(
      'failed to verify update: update signature does not match the signing key',
    );
    expect(await badge(page).count()).toBe(0);
    expect(await button(page, 'Download and install').count()).toBe(0);
    feed.artifact = genuine;
    await screenshotBothThemes(page, 'settings-update-failed');
  });

  it('downloads with progress, verifies and installs, then offers the restart', async () => {
    await button(page, 'Check for updates').click();
    await expectState(page, 'Update available: v2.1.0');

    // Every step the updater reports, and every state line the page shows.
    await page.evaluate(() => {
      const record = window as unknown as { updaterSteps: string[]; stateLines: string[] };
      record.updaterSteps = [];
      record.stateLines = [];
      const events = new EventSource('/api/events');
      for (const name of ['download-started', 'download-progress', 'verifying', 'installing', 'update-ready']) {
        events.addEventListener(`updater:${name}`, () => record.updaterSteps.push(name));
      }
      const line = document.querySelector('[data-testid="update-state"]')!;
      new MutationObserver(() => record.stateLines.push(line.textContent ?? '')).observe(line, {
        childList: true,
        characterData: true,
        subtree: true,
      });
    });

    const download = new Gate();
    feed.downloadGate = download;
    await button(page, 'Download and install').click();
    await download.reached;
    await expectState(page, 'Downloading update…: v2.1.0');
    const half = Math.floor(feed.artifact.length / 2);
    const percent = Math.floor((half * 100) / feed.artifact.length);
    await page.waitForFunction(
      (wanted) => document.querySelector('[data-testid="update-progress-text"]')?.textContent === wanted,
      `${percent}% downloaded`,
      { timeout: 15_000 },
    );
    expect(await button(page, 'Check for updates').isDisabled()).toBe(true);
    expect(await badge(page).isVisible()).toBe(true);
    await page.screenshot({ path: screenshotPath('settings-update-downloading.png') });

    download.open();
    await expectState(page, 'Update ready to apply: v2.1.0');
    expect(await button(page, 'Restart and apply').isEnabled()).toBe(true);
    expect(await button(page, 'Download and install').count()).toBe(0);
    expect(await badge(page).isVisible()).toBe(true);
    expect(await page.getByTestId('update-progress-text').count()).toBe(0);

    const seen = await page.evaluate(() => {
      const { updaterSteps, stateLines } = window as unknown as { updaterSteps: string[]; stateLines: string[] };
      return { updaterSteps, stateLines };
    });
    const steps = seen.updaterSteps.filter((step, index) => step !== seen.updaterSteps[index - 1]);
    expect(steps).toEqual(['download-started', 'download-progress', 'verifying', 'installing', 'update-ready']);
    // Verifying and installing a small artifact take less time than one status read; the page
    // shows them only when a read falls inside them.
    console.log(`state lines shown during the download: ${JSON.stringify([...new Set(seen.stateLines)])}`);
    await screenshotBothThemes(page, 'settings-update-ready');
  });

  it('restarts into the new program', async () => {
    await button(page, 'Restart and apply').click();
    await program.exited;
    expect(program.output()).toContain('Brevault 2.1.0 restarted with: --test-update-version 1.0.0');
    expect(program.output()).toMatch(/restarted with: .* --headless\n/);
    expect(readFileSync(executable)).toEqual(releaseProgram('2.1.0'));
    await page.getByText('Brevault is restarting with the new version.').waitFor();
  });
});
