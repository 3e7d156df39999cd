#!/usr/bin/env bash
# Builds the web front end into frontend/dist (embedded by the C++ build). npm ci runs only when
# the lock file changed since the last install.
set -euo pipefail
cd "$(dirname "$0")/../frontend"
[[ -f package.json ]] || exit 0
if [[ ! -f node_modules/.installed-lock || package-lock.json -nt node_modules/.installed-lock ]]; then
  npm ci --no-audit --no-fund
  cp package-lock.json node_modules/.installed-lock
fi
npm run build
