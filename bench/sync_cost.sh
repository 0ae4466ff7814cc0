#!/bin/sh
# The cost of --sync per recording: the example recording run N times in one dialogue, without and
# with --sync, side by side, in a folder on the disk under test (default: a new folder in the
# current one, since /tmp may be memory). Usage: bench/sync_cost.sh EMAP_BINARY [N] [FOLDER]
set -eu
emap=$1
count=${2:-20}
parent=${3:-.}
here=$(cd "$(dirname "$0")/.." && pwd)
folder=$(mktemp -d "$parent/emap-sync-XXXXXX")
trap 'rm -rf "$folder"' EXIT
cp "$here"/examples/normal.ds "$here"/examples/normal.id "$here"/examples/normal.se "$folder"/
input=$(awk -v n="$count" 'BEGIN { for (k = 1; k < n; ++k) printf "normal\n1\n"; printf "normal\n0\n" }')
run() {
  start=$(date +%s%N)
  printf '%s\n' "$input" | EMAP_HEADLESS=1 "$emap" --data-dir "$folder" "$@" >/dev/null
  end=$(date +%s%N)
  echo $(( (end - start) / count / 1000 ))
}
for round in 1 2 3; do
  plain=$(run)
  synced=$(run --sync)
  echo "round $round: $count recordings, per recording: without --sync ${plain} us, with --sync ${synced} us, cost $((synced - plain)) us"
done
