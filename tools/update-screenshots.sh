#!/usr/bin/env bash
# Copies the metainfo's screenshots from the last end-to-end run into
# data/screenshots, without metadata and fully compressed. Run scripts/test
# (or ctest -R e2e_client) first; the PNGs are the real window under Xvfb.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
from="${1:-$root/build/test/tests/e2e/screenshots}"
to="$root/data/screenshots"
mkdir -p "$to"
# made by the test -> shipped as (the names in the metainfo)
for pair in sign-in:sign-in card-fail-refused:unavailable prompt:permission; do
  src="$from/${pair%%:*}.png"
  [[ -f "$src" ]] || { echo "update-screenshots: $src is missing; run the end-to-end tests first" >&2; exit 1; }
  convert "$src" -strip -define png:compression-level=9 -define png:exclude-chunks=date,time "$to/${pair#*:}.png"
done
ls -l "$to"
