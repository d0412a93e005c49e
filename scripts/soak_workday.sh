#!/usr/bin/env bash
# A working day in the real window against three simulated TVs, with one line
# of memory and storage figures a minute. Needs a build; not run by CTest.
#   ./scripts/soak_workday.sh [minutes] [figures.csv]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
export QELVO_SOAK_MINUTES="${1:-30}"
export QELVO_SOAK_OUT="$(realpath -m "${2:-$here/build/soak-workday.csv}")"
export QELVO_APP_BINARY="${QELVO_APP_BINARY:-$here/build/src/shell/qelvo-installer}"
cd "$here/web"
exec npx vitest run --config vitest.soak.config.ts
