#!/bin/sh
# Times `brimvale-cli statusline` on a home, one process per run: with fresh
# exchange files (as while the tray application runs) and with stale ones
# (the records are read), and `--version` for the cost of starting the program.
# Prints the median and the fastest run of each.
#
#   bench/statusline_bench.sh HOME [RUNS]    (default 21 runs)
#
# Writes the payload into HOME/.local/share/Brimvale/widget-data.json first,
# so use it on a generated home only.
set -eu
home=$1
runs=${2:-21}
bin=${BRIMVALE_CLI:-$(dirname "$0")/../build/default/brimvale-cli}
exchange="$home/.local/share/Brimvale"
mkdir -p "$exchange"
"$bin" --home "$home" --offline --json > "$exchange/widget-data.json.new"
mv "$exchange/widget-data.json.new" "$exchange/widget-data.json"
# Page cache warm: the figures are for files already in memory.
find "$home/.claude/projects" "$home/.codex/sessions" "$home/.gemini/tmp" -type f -exec cat {} + >/dev/null 2>&1 || true

measure() {  # label, then the runs' milliseconds: median and minimum
  label=$1
  i=0
  while [ $i -lt "$runs" ]; do
    [ "$label" = records ] && touch -d '-5 minutes' "$exchange/widget-data.json" || touch "$exchange/widget-data.json"
    t0=$(date +%s%N)
    if [ "$label" = start ]; then "$bin" --version >/dev/null
    else "$bin" --home "$home" --offline statusline </dev/null >/dev/null; fi
    t1=$(date +%s%N)
    echo $(( (t1 - t0) / 1000 ))
    i=$((i + 1))
  done | sort -n | awk -v label="$label" '
    { a[NR] = $1 }
    END { printf "%s: median %.1f ms, min %.1f ms (%d runs)\n", label, a[int((NR + 1) / 2)] / 1000, a[1] / 1000, NR }'
}
"$bin" --home "$home" --offline statusline </dev/null
measure start   # the program starting and ending, for comparison
measure fresh
measure records
