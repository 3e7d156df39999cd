import { defineConfig, type ProxyOptions } from 'vite';
import react from '@vitejs/plugin-react';

// `BREVAULT_URL=<the address brevault --headless printed> npm run dev` serves the front end with
// hot reload and passes /api on to that program, signed in with its token.
function backendProxy(printedUrl: string | undefined): Record<string, ProxyOptions> | undefined {
  if (!printedUrl) return undefined;
  const url = new URL(printedUrl);
  const token = url.searchParams.get('token') ?? '';
  return {
    '/api': {
      target: url.origin,
      changeOrigin: true,
      headers: { Authorization: `Bearer ${token}` },
      // The program accepts POSTs only from its own origin; the dev server is a different one.
      configure: (proxy) => proxy.on('proxyReq', (request) => request.removeHeader('origin')),
    },
  };
}

export default defineConfig({
  plugins: [react()],
  build: { outDir: 'dist', emptyOutDir: true, chunkSizeWarningLimit: 1500 },
  server: { proxy: backendProxy(process.env.BREVAULT_URL) },
});
