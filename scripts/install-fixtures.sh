#!/usr/bin/env bash
# Installs the npm packages of the portal and vendor-service stand-ins from the committed lock.
set -euo pipefail
cd "$(dirname "$0")/../tests/portal"
[[ -f package-lock.json ]] || exit 0
if [[ -d node_modules ]] && cmp -s package-lock.json node_modules/.package-lock.json; then
  exit 0
fi
npm ci --no-audit --no-fund --loglevel=error
