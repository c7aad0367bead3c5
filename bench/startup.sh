#!/usr/bin/env bash
# Start-up to the first frame: the client's window showing its spinner
# against an empty GTK 4 window on the same machine, both timed from exec
# until their first frame is painted, in interleaved rounds (bench/startup.py).
#
#   bench/startup.sh [build-dir]     (default: build/gtk-bench, an optimised build)
#   RUNS=50 INSTRUCTIONS=1 bench/startup.sh   (rounds; also callgrind counts)
#
# Runs under its own Xvfb when there is no display. Prints medians with their
# interquartile ranges, and the ratio client / empty window.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build/gtk-bench}"

if [[ ! -x "$build/bench/gtk/startup_probe" || ! -x "$build/bench/gtk/empty_window" ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELORIN_SANITIZE=OFF \
        -DVELORIN_BUILD_TESTS=OFF -DVELORIN_BUILD_BENCHMARKS=ON >/dev/null
  cmake --build "$build" --target startup_probe empty_window >/dev/null
fi
probe="$build/bench/gtk/startup_probe"
empty="$build/bench/gtk/empty_window"

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$build"
fi

exec python3 "$root/bench/startup.py" "$probe" "$empty" --rounds "${RUNS:-30}" ${INSTRUCTIONS:+--instructions}
