#!/usr/bin/env bash
# Configures and builds everything into build/.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cmake -S "$here" -B "$here/build" -G Ninja "$@"
cmake --build "$here/build" --parallel
