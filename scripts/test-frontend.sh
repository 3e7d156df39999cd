#!/usr/bin/env bash
# Type-check, lint and unit tests of the front end. A missing front end is a failure: the
# tests must never pass by finding nothing to run.
set -euo pipefail
cd "$(dirname "$0")/../frontend"
[[ -f package.json ]] || { echo "test-frontend: frontend/package.json is missing" >&2; exit 1; }
npm run typecheck
npm run lint
npm run test:unit
