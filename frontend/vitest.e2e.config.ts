import { defineConfig } from 'vitest/config';

// Browser end-to-end tests: each file starts its own headless program and Chromium, so files
// run one after another in a single fork.
export default defineConfig({
  test: {
    environment: 'node',
    include: ['e2e/**/*.e2e.ts'],
    pool: 'forks',
    maxWorkers: 1,
    fileParallelism: false,
    testTimeout: 60_000,
    hookTimeout: 90_000,
  },
});
