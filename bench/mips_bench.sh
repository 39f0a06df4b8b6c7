#!/usr/bin/env bash
# Times grayconv encode of one large picture with one level (-m 1) and with the
# full mip chain of each filter, the runs interleaved so that the machine's load
# falls on all alike; prints the best time of each and what the chain adds, as
# ratios measured in this run.
#   bench/mips_bench.sh [SIZE [RUNS]]   defaults: 4096 5
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
size=${1:-4096} runs=${2:-5}
work=$(mktemp -d "${TMPDIR:-/tmp}/grayconv-mips-bench.XXXXXX")
export GRAYCONV_WINEPREFIX=${GRAYCONV_WINEPREFIX:-$work/prefix}
export GRAYCONV_BUILD=${GRAYCONV_BUILD:-win32} # the Windows build under Wine; GRAYCONV_BUILD=native times the native one
trap 'WINEPREFIX=$GRAYCONV_WINEPREFIX wineserver -k 2>/dev/null; rm -rf "$work"' EXIT

convert -size "$((size / 4))x$((size / 4))" plasma:fractal -seed 7 -resize "${size}x${size}!" "$work/in.png"
"$root/grayconv" formats >/dev/null # the Wine prefix, once, outside the timings

variants=("-m 1" "-if box" "-if triangle" "-if lanczos" "-if kaiser" "-if kaiser -srgb")
declare -A best
cd "$work"
for _ in $(seq "$runs"); do
    for v in "${variants[@]}"; do
        t0=$(date +%s.%N)
        # shellcheck disable=SC2086
        "$root/grayconv" encode in.png -f G8 -o out.dds -y -q $v
        t1=$(date +%s.%N)
        best[$v]=$(awk -v a="$t0" -v b="$t1" -v c="${best[$v]:-}" 'BEGIN { t = b - a; print (c == "" || t < c) ? t : c }')
    done
done
printf 'grayconv encode of a %sx%s PNG to G8, best of %s interleaved runs\n' "$size" "$size" "$runs"
for v in "${variants[@]}"; do
    awk -v v="$v" -v t="${best[$v]}" -v one="${best[-m 1]}" \
        'BEGIN { if (v == "-m 1") printf "  %-22s %6.3f s\n", "one level (-m 1)", t; else printf "  chain %-16s %6.3f s   %+.1f %% on one level\n", v, t, (t / one - 1) * 100 }'
done
