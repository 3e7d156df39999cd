#!/usr/bin/env bash
# Runs a command in a private network namespace whose loopback interface also carries a public
# documentation address (TEST-NET-2), so tests can serve "public" hosts without touching the
# machine's own network. Needs root (or user namespaces).
set -euo pipefail
address=198.51.100.7
exec unshare --net -- sh -c '
  ip link set lo up && ip addr add "$0/32" dev lo
  BREVAULT_TEST_PUBLIC_ADDRESS="$0" exec "$@"' "$address" "$@"
