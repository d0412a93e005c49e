#!/usr/bin/env bash
# Set-up, build and every test, on a fresh Debian 12 machine.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/setup.sh"
"$here/scripts/build.sh"
cd "$here/build"
# Window tests need a display: run the whole suite under a virtual one.
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure --timeout 600 -j"$(nproc)"
