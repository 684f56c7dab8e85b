#!/usr/bin/env bash
# Installs what the build, the tests and the benchmarks need, and only what is missing.
# Safe to run again; needs root (or sudo) for apt-get on a fresh machine.
set -euo pipefail
cd "$(dirname "$0")/.."

debs=(
  build-essential cmake g++ ninja-build pkg-config
  libboost1.81-dev nlohmann-json3-dev libcli11-dev libspdlog-dev libfmt-dev
  libgtest-dev googletest
  clang libclang-rt-14-dev
  chromium curl socat
  nginx nghttp2-client
  dpkg-dev help2man man-db groff-base clang-format
)

missing=()
for p in "${debs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

# Node may come from elsewhere than Debian (its nodejs conflicts with a separate npm then).
command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1 || missing+=(nodejs npm)

if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# nginx from Debian starts its system instance on install; the benchmark runs
# its own, so only that system instance is stopped (by its pid file).
if ((${#missing[@]})) && [ -f /run/nginx.pid ]; then
  if command -v systemctl >/dev/null 2>&1; then systemctl disable --now nginx >/dev/null 2>&1 || true; fi
  nginx -s quit >/dev/null 2>&1 || true
fi

if [ ! -d node_modules/playwright-core ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund
fi
