#!/usr/bin/env bash
# Set-up, build and start the application.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/setup.sh"
"$here/scripts/build.sh"
exec "$here/build/src/shell/qelvo-installer" "$@"
