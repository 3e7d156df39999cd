#!/usr/bin/env bash
# Browser end-to-end tests: the program headless, Chromium driven by Playwright. Missing tests
# are a failure, never a pass.
set -euo pipefail
cd "$(dirname "$0")/../frontend"
[[ -f package.json ]] || { echo "test-e2e: frontend/package.json is missing" >&2; exit 1; }
grep -q '"test:e2e"' package.json || { echo "test-e2e: package.json has no test:e2e script" >&2; exit 1; }
compgen -G 'e2e/*.e2e.ts' >/dev/null || { echo "test-e2e: no end-to-end tests in frontend/e2e" >&2; exit 1; }
npm run test:e2e
