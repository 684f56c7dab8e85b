#!/usr/bin/env bash
# Formats the C++ sources with clang-format and the top-level .clang-format.
#   scripts/format.sh           rewrite the files in place
#   scripts/format.sh --check   change nothing; list what differs, exit 1 if anything does
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t files < <(find src vorn_lib tanir_sdk tools tests bench -type f \( -name '*.cpp' -o -name '*.hpp' \) | sort)

case "${1:-}" in
  "") clang-format -i "${files[@]}" ;;
  --check) clang-format --dry-run -Werror "${files[@]}" ;;
  *) echo "usage: $0 [--check]" >&2; exit 2 ;;
esac
