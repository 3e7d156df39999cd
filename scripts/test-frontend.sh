#!/usr/bin/env bash
# Type-check, lint and unit tests of the front end.
set -euo pipefail
cd "$(dirname "$0")/../frontend"
[[ -f package.json ]] || { echo "no front end yet"; exit 0; }
npm run typecheck
npm run lint
npm run test:unit
