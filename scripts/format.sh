#!/usr/bin/env bash
# Formats the C++ sources (clang-format, .clang-format) and the page (prettier, web/.prettierrc.json).
#   scripts/format.sh [--check] [cpp] [web]
# With --check nothing is changed: the files that differ from their layout are listed and the
# script fails. Without a part named, both are done. The page's tools come from web/node_modules
# (cd web && npm ci).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
check=0
parts=()
for arg in "$@"; do
  case $arg in
    --check) check=1 ;;
    cpp | web) parts+=("$arg") ;;
    *)
      echo "usage: $0 [--check] [cpp] [web]" >&2
      exit 2
      ;;
  esac
done
((${#parts[@]})) || parts=(cpp web)

clang_format="${CLANG_FORMAT:-clang-format}"
status=0
for part in "${parts[@]}"; do
  if [[ $part == cpp ]]; then
    mapfile -d '' files < <(cd "$here" && find src tests config -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' \) -print0 | sort -z)
    if ((check)); then
      (cd "$here" && "$clang_format" --dry-run --Werror "${files[@]}") || status=1
    else
      (cd "$here" && "$clang_format" -i "${files[@]}")
    fi
  else
    if ((check)); then
      (cd "$here/web" && npm run --silent format:check) || status=1
    else
      (cd "$here/web" && npm run --silent format -- --log-level warn)
    fi
  fi
done
exit $status
