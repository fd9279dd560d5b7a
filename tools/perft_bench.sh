#!/bin/sh
# Perft speed: counts perft 6 from the start position with the engine
# binary several times and prints the median of the reported leaves/second.
# Usage: tools/perft_bench.sh [engine binary = build/zelvatra] [runs = 5]
set -eu

engine=${1:-build/zelvatra}
runs=${2:-5}
expected=119060324

if [ ! -x "$engine" ]; then
    echo "no engine binary at $engine (build it with: make build)" >&2
    exit 1
fi

# The "perft" command ends its count at "quit" or the end of input, so the
# benchmark's perft mode runs it over a one-position file instead; its report
# goes to standard error.
positions=$(mktemp)
trap 'rm -f "$positions"' EXIT
echo 'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1' >"$positions"

speeds=""
i=0
while [ "$i" -lt "$runs" ]; do
    output=$("$engine" bench 16 1 6 "$positions" perft </dev/null 2>&1 >/dev/null)
    nodes=$(printf '%s\n' "$output" | sed -n 's/^Nodes searched  : \([0-9]*\)$/\1/p')
    speed=$(printf '%s\n' "$output" | sed -n 's/^Nodes\/second    : \([0-9]*\)$/\1/p')
    time=$(printf '%s\n' "$output" | sed -n 's/^Total time (ms) : \([0-9]*\)$/\1/p')
    if [ "$nodes" != "$expected" ]; then
        echo "wrong count: got '$nodes', expected $expected" >&2
        exit 1
    fi
    echo "run $((i + 1)): $time ms, $speed leaves/s"
    speeds="$speeds $speed"
    i=$((i + 1))
done

median=$(printf '%s\n' $speeds | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }')
echo "median: $median leaves/s over $runs runs of perft 6"
