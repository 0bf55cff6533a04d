#!/usr/bin/env bash
# Installs the npm packages of the portal and vendor-service stand-ins from the committed lock.
# A stamp of the lock inside node_modules tells whether they are current, so a second run
# neither downloads nor disturbs a folder that running tests may be reading.
set -euo pipefail
cd "$(dirname "$0")/../tests/portal"
[[ -f package-lock.json ]] || exit 0
stamp=node_modules/.installed-from-lock
if [[ -f $stamp ]] && cmp -s package-lock.json "$stamp"; then
  exit 0
fi
npm ci --no-audit --no-fund --loglevel=error
cp package-lock.json "$stamp"
