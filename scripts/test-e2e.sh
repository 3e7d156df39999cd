#!/usr/bin/env bash
# Browser end-to-end tests: the program headless, Chromium driven by Playwright.
set -euo pipefail
cd "$(dirname "$0")/../frontend"
[[ -f package.json ]] && grep -q '"test:e2e"' package.json || { echo "no end-to-end tests yet"; exit 0; }
npm run test:e2e
