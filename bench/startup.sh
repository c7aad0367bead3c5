#!/usr/bin/env bash
# Start-up to the first frame: the client's window showing its spinner
# against an empty GTK 4 window on the same machine, both timed from process
# start until their first frame is painted (each exits right after it).
#
#   bench/startup.sh [build-dir]     (default: build/gtk-bench, an optimised build)
#
# Runs under its own Xvfb when there is no display. Prints both means and the
# ratio client / empty window.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build/gtk-bench}"

if [[ ! -x "$build/bench/gtk/startup_probe" || ! -x "$build/bench/gtk/empty_window" ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELORIN_SANITIZE=OFF \
        -DVELORIN_BUILD_TESTS=ON -DVELORIN_BUILD_BENCHMARKS=ON >/dev/null
  cmake --build "$build" --target startup_probe empty_window >/dev/null
fi
probe="$build/bench/gtk/startup_probe"
empty="$build/bench/gtk/empty_window"

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$build"
fi

# The same quiet environment as the tests: no accessibility bus under Xvfb.
export GTK_A11Y=none NO_AT_BRIDGE=1
export GSK_RENDERER="${GSK_RENDERER:-cairo}"

json="$(mktemp)"
trap 'rm -f "$json"' EXIT
hyperfine --warmup 3 --runs "${RUNS:-30}" --export-json "$json" \
  --command-name "empty GTK 4 window" "$empty" \
  --command-name "client (spinner)" "$probe" >&2

python3 - "$json" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
empty = results["empty GTK 4 window"]
client = results["client (spinner)"]
print(f"empty GTK 4 window to first frame: {empty['mean'] * 1000:.1f} ms ± {empty['stddev'] * 1000:.1f}")
print(f"client to first frame (spinner):   {client['mean'] * 1000:.1f} ms ± {client['stddev'] * 1000:.1f}")
print(f"ratio client / empty window:       {client['mean'] / empty['mean']:.3f}")
PY
