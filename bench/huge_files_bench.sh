#!/bin/sh
# Peak memory and time of `brimvale-cli statusline` and of one widget render
# (`brimvale-widgets --render summary`) when "widget-data.json" is a 2 GiB
# file (sparse: it costs no disk), measured with /usr/bin/time -v, one
# process per run. Prints the median (and the range) of each.
#
#   bench/huge_files_bench.sh BINDIR [RUNS]    (default 5 runs)
#
# BINDIR holds brimvale-cli and brimvale-widgets (build/default, or a copy of
# an older build for comparison).
set -eu
bin=$1
runs=${2:-5}
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
exchange="$home/.local/share/Brimvale"
mkdir -p "$exchange"
printf '{"combined":' >"$exchange/widget-data.json"
truncate -s 2G "$exchange/widget-data.json"

median() {  # one number per line: "median (min–max)"
  sort -n | awk '{ v[NR] = $1 } END { printf "%.2f (%.2f–%.2f)", v[int((NR + 1) / 2)], v[1], v[NR] }'
}

measure() {  # label, then the command
  label=$1
  shift
  : >"$home/runs.txt"
  i=0
  while [ $i -lt "$runs" ]; do
    touch "$exchange/widget-data.json"  # fresh, so the status line reads it
    /usr/bin/time -v "$@" </dev/null >/dev/null 2>"$home/time.txt" || true
    rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$home/time.txt")
    wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$home/time.txt" |
      awk -F: '{ print ($1 * 60) + $2 }')
    echo "$rss $wall" >>"$home/runs.txt"
    i=$((i + 1))
  done
  printf '%s: max RSS %s MiB, wall %s s, %d runs\n' "$label" \
    "$(awk '{ print $1 / 1024 }' "$home/runs.txt" | median)" \
    "$(awk '{ print $2 }' "$home/runs.txt" | median)" "$runs"
}
measure statusline "$bin/brimvale-cli" statusline --home "$home" --offline
measure "widget render" env QT_QPA_PLATFORM=offscreen "$bin/brimvale-widgets" --home "$home" \
  --render summary --size small --out "$home/summary.png"
