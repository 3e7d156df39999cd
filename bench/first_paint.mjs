// Cold start to the first screen: starts `build/brevault --headless` with a fresh data home, opens
// its address in a fresh headless Chromium context (empty cache) and times from the spawn until
// the navigation drawer is visible (first the copy pre-rendered into index.html, painted before
// the scripts run, then the one React renders over it) and until the Setup screen's heading,
// rendered by React, is visible. The page reports the paint times itself (Element Timing), so no
// polling competes with it for its one thread. Prints the medians of several runs and the sizes of
// the embedded front end, raw and as the stored gzip and Brotli copies.
//   node bench/first_paint.mjs [runs]      (BREVAULT_PROGRAM, CHROMIUM_PATH override the paths)
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const { chromium } = createRequire(join(root, 'frontend/package.json'))('playwright-core');
const program = process.env.BREVAULT_PROGRAM ?? join(root, 'build/brevault');
const chromiumPath = process.env.CHROMIUM_PATH ?? '/usr/lib/chromium/chromium';
const runs = Number(process.argv[2] ?? 7);

function startProgram() {
  const home = mkdtempSync(join(tmpdir(), 'brevault-bench-'));
  const startedAt = performance.now();
  const child = spawn(program, ['--headless'], {
    env: { ...process.env, XDG_DATA_HOME: join(home, 'data'), XDG_CACHE_HOME: join(home, 'cache') },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  const url = new Promise((resolve, reject) => {
    child.stdout.on('data', (chunk) => {
      output += chunk;
      const match = /Brevault UI: (http:\/\/\S+)/.exec(output);
      if (match) resolve({ url: match[1], printedAt: performance.now() });
    });
    child.once('exit', (code) => reject(new Error(`brevault exited with ${code}: ${output}`)));
  });
  const stop = async () => {
    child.kill('SIGTERM');
    await new Promise((done) => (child.exitCode !== null ? done() : child.once('exit', done)));
    rmSync(home, { recursive: true, force: true });
  };
  return { startedAt, url, stop };
}

// Runs in the page before its own scripts. Element Timing reports when the text of an element
// marked "elementtiming" is first painted: this marks the drawer React renders and the Setup
// heading as they are inserted. Chromium drops the report for text removed soon after its paint,
// as the pre-rendered drawer is, so that one counts as painted with the first contentful paint
// when it was in the document by then. Hands the paint times (ms since the request) to
// `reportFirstScreen` once the heading was painted.
function watchFirstScreen() {
  const drawer = 'nav[aria-label="Main navigation"]';
  let prerenderedAt;
  const shows = (element) =>
    [...element.childNodes].some((node) => node.nodeType === Node.TEXT_NODE && node.textContent.trim() !== '');
  const nameOf = (element) => {
    if (!shows(element)) return null;
    const prerendered = element.closest('[data-prerendered]') !== null;
    if (element.closest(drawer)) return prerendered ? 'prerenderedShell' : 'reactShell';
    if (element.tagName === 'H1' && element.textContent.trim() === 'Setup Deployment' && !prerendered) return 'setup';
    return null;
  };
  const mark = (root) => {
    for (const element of [root, ...root.querySelectorAll('*')]) {
      const name = nameOf(element);
      if (name === 'prerenderedShell') prerenderedAt ??= performance.now();
      if (name) element.setAttribute('elementtiming', name);
    }
  };
  new MutationObserver((records) => {
    for (const record of records) {
      for (const node of record.addedNodes) {
        if (node.nodeType === Node.ELEMENT_NODE) mark(node);
        else if (node.nodeType === Node.TEXT_NODE && node.parentElement) mark(node.parentElement);
      }
    }
  }).observe(document, { childList: true, subtree: true });

  const painted = {};
  const note = (name, time) => (painted[name] = Math.min(painted[name] ?? Infinity, time));
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) {
      if (entry.entryType === 'element') note(entry.identifier, entry.renderTime || entry.loadTime);
      else if (entry.name === 'first-contentful-paint' && prerenderedAt <= entry.startTime) {
        note('prerenderedShell', entry.startTime);
      }
    }
    if (painted.reactShell !== undefined && painted.setup !== undefined) {
      window.reportFirstScreen({
        shell: Math.min(painted.prerenderedShell ?? Infinity, painted.reactShell),
        interactive: painted.reactShell,
        setup: painted.setup,
      });
    }
  }).observe({ entryTypes: ['element', 'paint'] });
}

async function oneRun(browser) {
  const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
  let report;
  const reported = new Promise((resolve) => (report = resolve));
  await context.exposeFunction('reportFirstScreen', (seen) => report(seen));
  await context.addInitScript(watchFirstScreen);
  const page = await context.newPage();
  const started = startProgram();
  try {
    const { url, printedAt } = await started.url;
    const requestedAt = performance.now();
    await page.goto(url, { waitUntil: 'commit' });
    let timer;
    const timeout = new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error('the Setup screen did not appear within 30 s')), 30000);
    });
    const seen = await Promise.race([reported, timeout]).finally(() => clearTimeout(timer));
    const paint = await page.evaluate(
      () => performance.getEntriesByName('first-contentful-paint')[0]?.startTime ?? Number.NaN,
    );
    // Page times count from the request, which went out right after `requestedAt`.
    const sinceStart = (pageTime) => requestedAt - started.startedAt + pageTime;
    return {
      listening: printedAt - started.startedAt,
      shell: sinceStart(seen.shell),
      interactive: sinceStart(seen.interactive),
      setup: sinceStart(seen.setup),
      firstContentfulPaint: paint,
      // When the first content (the pre-rendered drawer, when there is one) reached the screen.
      painted: sinceStart(paint),
    };
  } finally {
    await context.close();
    await started.stop();
  }
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

function* files(dir) {
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) yield* files(path);
    else yield path;
  }
}

function size(path) {
  return existsSync(path) ? statSync(path).size : null;
}

/** Raw, gzip and Brotli bytes of `paths` (a missing copy counts as the raw file). */
function sizes(paths) {
  const total = { raw: 0, gzip: 0, brotli: 0 };
  for (const path of paths) {
    const raw = statSync(path).size;
    total.raw += raw;
    total.gzip += size(`${path}.gz`) ?? raw;
    total.brotli += size(`${path}.br`) ?? raw;
  }
  return total;
}

const kb = (bytes) => `${(bytes / 1024).toFixed(1)} KB`;

function printBundle() {
  const dist = join(root, 'frontend/dist');
  if (!existsSync(join(dist, 'index.html'))) {
    console.log('bundle: frontend/dist is missing (build the front end first)');
    return;
  }
  const all = [...files(dist)].filter((path) => !path.endsWith('.br') && !path.endsWith('.gz'));
  const html = readFileSync(join(dist, 'index.html'), 'utf8');
  // What the first paint needs: the page and the files it names (entry script, its preloads, CSS).
  const named = [...html.matchAll(/(?:src|href)="\/([^"]+)"/g)].map((match) => join(dist, match[1]));
  const firstLoad = [join(dist, 'index.html'), ...named.filter((path) => existsSync(path))];
  const line = (label, paths) => {
    const total = sizes(paths);
    console.log(`${label}: raw ${kb(total.raw)}, gzip ${kb(total.gzip)}, br ${kb(total.brotli)} (${paths.length} files)`);
  };
  line('bundle, first load', firstLoad);
  line('bundle, everything', all);
  const largest = all
    .map((path) => ({ path, ...sizes([path]) }))
    .sort((a, b) => b.raw - a.raw)
    .slice(0, 5);
  for (const file of largest) {
    console.log(`  ${relative(dist, file.path)}: raw ${kb(file.raw)}, gzip ${kb(file.gzip)}, br ${kb(file.brotli)}`);
  }
}

const browser = await chromium.launch({
  executablePath: chromiumPath,
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'],
});
try {
  await oneRun(browser); // warms the disk cache and the browser; not counted
  const results = [];
  for (let run = 0; run < runs; run += 1) results.push(await oneRun(browser));
  const show = (key) => `${median(results.map((result) => result[key])).toFixed(0)} ms`;
  console.log(`first paint (median of ${runs} cold starts, fresh data home and browser cache):`);
  console.log(`  process start -> address printed:          ${show('listening')}`);
  console.log(`  process start -> first contentful paint:    ${show('painted')}`);
  console.log(`  process start -> navigation shell visible:  ${show('shell')}`);
  console.log(`  process start -> React shell interactive:   ${show('interactive')}`);
  console.log(`  process start -> Setup heading visible:     ${show('setup')}`);
  console.log(`  page first contentful paint (from request): ${show('firstContentfulPaint')}`);
  const runsOf = (key) => results.map((result) => result[key].toFixed(0)).join(', ');
  console.log(`  first paint runs:      ${runsOf('painted')} ms`);
  console.log(`  navigation shell runs: ${runsOf('shell')} ms`);
  console.log(`  Setup heading runs:    ${runsOf('setup')} ms`);
  printBundle();
} finally {
  await browser.close();
}
