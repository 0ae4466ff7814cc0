#!/usr/bin/env bash
# Runs one benchmark program briefly, as a test that it still builds and runs: each benchmark a
# few iterations. With --screen it runs on an Xvfb screen of its own, for the page windows.
# A benchmark that reports an error fails the run. Exit 77 (skipped) when Xvfb is missing,
# unless EMAP_REQUIRE_ALL is set.
set -euo pipefail

screen=0
if [ "${1:-}" = --screen ]; then
  screen=1
  shift
fi
bench="$1"
shift

work="$(mktemp -d)"
xvfb_pid=""
cleanup() {
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

if [ "$screen" = 1 ]; then
  if ! command -v Xvfb >/dev/null; then
    echo "Xvfb is not installed"
    [ -n "${EMAP_REQUIRE_ALL:-}" ] && exit 1
    exit 77
  fi
  # Xvfb picks a free display and writes its number once it accepts clients.
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
  done
  [ -s "$work/display" ] || { cat "$work/xvfb.log"; echo "Xvfb did not start"; exit 1; }
  export DISPLAY=":$(tr -d '\n' <"$work/display")"
  unset WAYLAND_DISPLAY
fi

# Google Benchmark 1.7 takes the minimum time in seconds.
"$bench" --benchmark_min_time=0.01 "$@" 2>&1 | tee "$work/output"
if grep -q "ERROR OCCURRED" "$work/output"; then
  echo "a benchmark reported an error"
  exit 1
fi
