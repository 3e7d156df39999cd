// The Software screen through the window, on a machine without winget: the program (built with
// the test hooks) reads a catalogue index, manifests and installers that this test builds and
// serves on 127.0.0.1. One installer can be held half sent to catch the download's progress.
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync, readFileSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Locator, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openBrowser, screenshotBothThemes, startProgram, type Browser, type RunningProgram } from './harness';

// --- the catalogue --------------------------------------------------------------------------

interface Package {
  id: string;
  name: string;
  version: string;
  publisher: string;
  installer: Buffer;
  /** The SHA-256 the manifest declares; the installer's own unless a test wants a mismatch. */
  declaredSha256?: string;
  dependsOn?: string;
}

function installerBytes(size: number, seed: number): Buffer {
  const bytes = Buffer.alloc(size);
  for (let i = 0; i < size; i++) bytes[i] = (i * 31 + seed) & 0xff;
  return bytes;
}

function sha256(bytes: Buffer): string {
  return createHash('sha256').update(bytes).digest('hex').toUpperCase();
}

const packages: Package[] = [
  {
    id: 'Contoso.Notepad',
    name: 'Contoso Notepad',
    version: '2.1.0',
    publisher: 'Contoso Ltd.',
    installer: installerBytes(256 * 1024, 1),
    dependsOn: 'Contoso.Runtime',
  },
  { id: 'Contoso.Runtime', name: 'Contoso Runtime', version: '1.4.0', publisher: 'Contoso Ltd.', installer: installerBytes(4096, 2) },
  {
    id: 'Fabrikam.Viewer',
    name: 'Fabrikam Viewer',
    version: '3.0',
    publisher: 'Fabrikam, Inc.',
    installer: installerBytes(4096, 3),
    declaredSha256: sha256(Buffer.from('a different installer')),
  },
];

function installerFile(pkg: Package): string {
  return `${pkg.id.replace('.', '')}Setup.exe`;
}

/** The catalogue's published index: schema 2.0 in SQLite, as "Public/index.db" of a ZIP package. */
function buildIndexPackage(dir: string): Buffer {
  const sql = [
    'CREATE TABLE metadata(name TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL);',
    `CREATE TABLE packages(rowid INTEGER PRIMARY KEY, id TEXT NOT NULL, name TEXT NOT NULL,
       moniker TEXT, latest_version TEXT NOT NULL, arp_min_version TEXT, arp_max_version TEXT, hash BLOB);`,
    'CREATE TABLE tags2(rowid INTEGER PRIMARY KEY, tag TEXT NOT NULL);',
    'CREATE TABLE tags2_map(tag INT64 NOT NULL, package INT64 NOT NULL, PRIMARY KEY(tag, package)) WITHOUT ROWID;',
    'CREATE TABLE commands2(rowid INTEGER PRIMARY KEY, command TEXT NOT NULL);',
    'CREATE TABLE commands2_map(command INT64 NOT NULL, package INT64 NOT NULL, PRIMARY KEY(command, package)) WITHOUT ROWID;',
    ...['pfn', 'productcode', 'upgradecode', 'norm_name', 'norm_publisher'].map(
      (column) =>
        `CREATE TABLE ${column}s2(${column} TEXT NOT NULL, package INT64 NOT NULL, PRIMARY KEY(${column}, package)) WITHOUT ROWID;`,
    ),
    "INSERT INTO metadata VALUES('majorVersion', '2'), ('minorVersion', '0');",
    ...packages.map((pkg) => `INSERT INTO packages(id, name, latest_version) VALUES('${pkg.id}', '${pkg.name}', '${pkg.version}');`),
  ].join('\n');
  mkdirSync(join(dir, 'Public'));
  execFileSync('sqlite3', [join(dir, 'Public/index.db')], { input: sql });
  execFileSync('zip', ['-q', '-X', 'source2.msix', 'Public/index.db'], { cwd: dir });
  return readFileSync(join(dir, 'source2.msix'));
}

function manifestFolder(pkg: Package): string {
  return `/manifests/${pkg.id[0].toLowerCase()}/${pkg.id.split('.').join('/')}/${pkg.version}/${pkg.id}`;
}

function manifests(pkg: Package, origin: string): Record<string, string> {
  const head = `PackageIdentifier: ${pkg.id}\nPackageVersion: ${pkg.version}\n`;
  const dependencies = pkg.dependsOn
    ? `Dependencies:\n  PackageDependencies:\n    - PackageIdentifier: ${pkg.dependsOn}\n`
    : '';
  const folder = manifestFolder(pkg);
  return {
    [`${folder}.yaml`]: `${head}DefaultLocale: en-US\nManifestType: version\nManifestVersion: 1.6.0\n`,
    [`${folder}.locale.en-US.yaml`]:
      `${head}PackageLocale: en-US\nPublisher: ${pkg.publisher}\nPackageName: ${pkg.name}\n` +
      // No home page: the screen would look for its icon there.
      `License: Proprietary\nLicenseUrl: https://${pkg.id.toLowerCase()}.invalid/licence\n` +
      'ShortDescription: A test package.\n' +
      'ManifestType: defaultLocale\nManifestVersion: 1.6.0\n',
    [`${folder}.installer.yaml`]:
      `${head}${dependencies}Installers:\n  - Architecture: x64\n    Scope: machine\n` +
      `    InstallerUrl: ${origin}/installers/${installerFile(pkg)}\n` +
      `    InstallerSha256: ${pkg.declaredSha256 ?? sha256(pkg.installer)}\n` +
      'ManifestType: installer\nManifestVersion: 1.6.0\n',
  };
}

/** Lets the server go on past a point once the test has seen what it waits for. */
class Gate {
  private pass!: () => void;
  readonly passed = new Promise<void>((resolve) => (this.pass = resolve));
  open(): void {
    this.pass();
  }
}

class CatalogueServer {
  /** Held: the next request for this installer sends half of it, then waits at the gate. */
  heldInstaller: { file: string; gate: Gate } | null = null;
  private files = new Map<string, Buffer>();
  private readonly server: Server;

  constructor(private readonly workDir: string) {
    this.server = createServer((request, response) => {
      void (async () => {
        const body = this.files.get(request.url ?? '');
        if (!body) {
          response.writeHead(404).end();
          return;
        }
        response.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': body.length });
        const held = this.heldInstaller;
        if (held && request.url === `/installers/${held.file}`) {
          this.heldInstaller = null;
          const half = body.length / 2;
          response.write(body.subarray(0, half));
          await held.gate.passed;
          response.end(body.subarray(half));
        } else {
          response.end(body);
        }
      })();
    });
  }

  /** Listens and returns the catalogue address for the program. */
  async start(): Promise<string> {
    await new Promise<void>((resolve) => this.server.listen(0, '127.0.0.1', resolve));
    const origin = `http://127.0.0.1:${(this.server.address() as AddressInfo).port}`;
    this.files.set('/cache/source2.msix', buildIndexPackage(this.workDir));
    for (const pkg of packages) {
      for (const [path, text] of Object.entries(manifests(pkg, origin))) this.files.set(path, Buffer.from(text));
      this.files.set(`/installers/${installerFile(pkg)}`, pkg.installer);
    }
    return `${origin}/`;
  }

  async stop(): Promise<void> {
    this.server.closeAllConnections();
    await new Promise<void>((resolve) => this.server.close(() => resolve()));
  }
}

/** An address on 127.0.0.1 where nothing listens. */
async function closedCatalogueUrl(): Promise<string> {
  const probe = createServer();
  await new Promise<void>((resolve) => probe.listen(0, '127.0.0.1', resolve));
  const { port } = probe.address() as AddressInfo;
  await new Promise<void>((resolve) => probe.close(() => resolve()));
  return `http://127.0.0.1:${port}/`;
}

/** Every file name below `dir`. */
function filesBelow(dir: string): string[] {
  if (!existsSync(dir)) return [];
  return readdirSync(dir, { recursive: true, withFileTypes: true })
    .filter((entry) => entry.isFile())
    .map((entry) => entry.name);
}

// --- the screen -----------------------------------------------------------------------------

async function search(page: Page, query: string): Promise<void> {
  await page.getByRole('textbox', { name: 'Search packages' }).fill(query);
  await page.getByRole('button', { name: 'Search', exact: true }).click();
}

function downloadRow(page: Page, name: string): Locator {
  return page.getByRole('list', { name: 'Downloaded software' }).getByRole('listitem', { name, exact: true });
}

async function choose(page: Page, query: string, pkg: Package): Promise<Locator> {
  await search(page, query);
  await page
    .getByRole('list', { name: 'Search results' })
    .getByRole('button', { name: `${pkg.name} ${pkg.version}` })
    .click();
  const details = page.getByRole('region', { name: 'Package details' });
  await details.getByRole('heading', { name: pkg.name }).waitFor();
  await details.getByText(pkg.publisher, { exact: true }).waitFor();
  return details;
}

describe('the software screen', () => {
  const workDir = mkdtempSync(join(tmpdir(), 'brevault-catalogue-'));
  const dataHome = join(workDir, 'data');
  const catalogue = new CatalogueServer(workDir);
  const [notepad, runtime, viewer] = packages;
  let program: RunningProgram;
  let browser: Browser;

  beforeAll(async () => {
    const catalogueUrl = await catalogue.start();
    program = await startProgram({ args: ['--test-catalogue-url', catalogueUrl], dataHome });
    browser = await openBrowser(program);
    await browser.page.goto(`${program.origin}/software`);
  }, 60_000);

  afterAll(async () => {
    await browser?.close();
    await program?.stop();
    await catalogue.stop();
    rmSync(workDir, { recursive: true, force: true });
  });

  it('finds a package in the catalogue index and shows its details', async () => {
    const { page } = browser;
    await page.getByText('winget is not installed: searching the public catalogue index').waitFor();
    await search(page, 'contoso');
    const results = page.getByRole('list', { name: 'Search results' });
    await results.getByRole('button', { name: 'Contoso Notepad 2.1.0' }).waitFor();
    await results.getByRole('button', { name: 'Contoso Runtime 1.4.0' }).waitFor();
    expect(await results.getByRole('listitem').count()).toBe(2);

    const details = await choose(page, 'notepad', notepad);
    expect(await details.getByText('Contoso.Notepad', { exact: true }).isVisible()).toBe(true);
    expect(await details.getByText('2.1.0', { exact: true }).isVisible()).toBe(true);
  });

  it('downloads a package with its dependency, showing progress until it is listed', async () => {
    const { page } = browser;
    const gate = new Gate();
    catalogue.heldInstaller = { file: installerFile(notepad), gate };
    const details = page.getByRole('region', { name: 'Package details' });
    await details.getByRole('button', { name: 'Download', exact: true }).click();

    // The dependency is in, the package's own installer half sent: three quarters overall.
    const row = downloadRow(page, notepad.name);
    await row.locator('[role="progressbar"][aria-valuetext="75%"]').waitFor();
    expect(await row.getByRole('progressbar', { name: 'Downloading…' }).isVisible()).toBe(true);
    await screenshotBothThemes(page, 'software-downloading');
    gate.open();

    await row.getByText('Completed', { exact: true }).waitFor();
    await row.getByText(`Also downloaded: ${runtime.name} ${runtime.version}`).waitFor();
    await row.getByText(`${notepad.publisher} · ${installerFile(notepad)}`).waitFor();
    await details.getByText('Its installer is listed under Downloaded software.').waitFor();
    const installers = filesBelow(dataHome);
    expect(installers).toContain(installerFile(notepad));
    expect(installers).toContain(installerFile(runtime));
  });

  it('shows an installer hash mismatch in the package row', async () => {
    const { page } = browser;
    const details = await choose(page, 'viewer', viewer);
    await details.getByRole('button', { name: 'Download', exact: true }).click();
    const row = downloadRow(page, viewer.name);
    await row.getByText('Failed', { exact: true }).waitFor();
    await row
      .getByText(
        `installer hash mismatch: downloaded ${sha256(viewer.installer).toLowerCase()} but the manifest declares ${viewer.declaredSha256}`,
      )
      .waitFor();
    expect(filesBelow(dataHome)).not.toContain(installerFile(viewer));
    await details.getByRole('button', { name: 'Download again' }).waitFor();
  });

  it('deletes a download and its installer, keeping its dependency', async () => {
    const { page } = browser;
    await downloadRow(page, notepad.name).getByRole('button', { name: `Delete ${notepad.name}` }).click();
    await page.getByRole('dialog').getByRole('button', { name: 'Delete', exact: true }).click();
    await downloadRow(page, notepad.name).waitFor({ state: 'detached' });
    await page.getByRole('heading', { name: 'Downloaded software (1)' }).waitFor();
    const installers = filesBelow(dataHome);
    expect(installers).not.toContain(installerFile(notepad));
    expect(installers).toContain(installerFile(runtime));
  });

  it('says when the catalogue cannot be reached and still lists the downloads', async () => {
    await browser.close();
    await program.stop();
    program = await startProgram({ args: ['--test-catalogue-url', await closedCatalogueUrl()], dataHome });
    browser = await openBrowser(program);
    const { page } = browser;
    await page.goto(`${program.origin}/software`);
    await downloadRow(page, viewer.name).getByText('Failed', { exact: true }).waitFor();

    await search(page, 'notepad');
    const alert = page.getByRole('alert').filter({ hasText: 'The software catalogue cannot be reached' });
    await alert.getByText('failed to download the catalogue index', { exact: false }).waitFor();
    expect(await page.getByRole('list', { name: 'Search results' }).count()).toBe(0);
    expect(await downloadRow(page, viewer.name).isVisible()).toBe(true);
    await screenshotBothThemes(page, 'software-unreachable');
  });
});
