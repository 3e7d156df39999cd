// Puts the shell's HTML (src/shell/prerender.tsx) into the built index.html, in place of the
// loading splash between the "app-shell" markers, so the first paint shows the navigation.
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { createServer } from 'vite';

const dist = process.argv[2] ?? 'dist';
const indexPath = join(dist, 'index.html');
const html = readFileSync(indexPath, 'utf8');
const placeholder = /<!--app-shell-->[\s\S]*<!--\/app-shell-->/;
if (!placeholder.test(html)) throw new Error(`failed to prerender the shell: ${indexPath} has no app-shell markers`);

// Only this one module is rendered, in Node: nothing to pre-bundle for a browser.
const server = await createServer({
  server: { middlewareMode: true, hmr: false, ws: false },
  appType: 'custom',
  logLevel: 'warn',
  optimizeDeps: { noDiscovery: true, include: [] },
});
try {
  const { renderStaticShell } = await server.ssrLoadModule('/src/shell/prerender.tsx');
  const shell = renderStaticShell();
  writeFileSync(indexPath, html.replace(placeholder, () => shell));
  console.log(`prerendered the shell into ${indexPath} (${(shell.length / 1024).toFixed(1)} KB)`);
} finally {
  await server.close();
}
