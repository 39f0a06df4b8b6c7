#!/usr/bin/env bash
# Times grayconv on one batch of pictures, sequentially (-j 1) and in parallel
# (-j N), beside ImageMagick's mogrify doing the same job (gray, one level,
# uncompressed DDS). Prints each time (best of the runs) and the ratios
# measured in this run.
#   bench/batch_bench.sh [FILES [SIZE [RUNS [JOBS]]]]   defaults: 200 512 3 8
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
files=${1:-200} size=${2:-512} runs=${3:-3} jobs=${4:-8}
work=$(mktemp -d "${TMPDIR:-/tmp}/grayconv-bench.XXXXXX")
export GRAYCONV_WINEPREFIX=${GRAYCONV_WINEPREFIX:-$work/prefix}
export GRAYCONV_BUILD=${GRAYCONV_BUILD:-win32} # the Windows build under Wine; GRAYCONV_BUILD=native times the native one
trap 'WINEPREFIX=$GRAYCONV_WINEPREFIX wineserver -k 2>/dev/null; rm -rf "$work"' EXIT

mkdir -p "$work/in"
convert -size "${size}x${size}" plasma:fractal -seed 7 "$work/seed.png"
for i in $(seq -w 1 "$files"); do cp "$work/seed.png" "$work/in/p$i.png"; done
"$root/grayconv" formats >/dev/null # the Wine prefix, once, outside the timings

best() { # best wall time of $runs runs of the command, in seconds
    local best= t0 t1
    for _ in $(seq "$runs"); do
        rm -rf "$work/out" && mkdir -p "$work/out"
        t0=$(date +%s.%N)
        "$@" >/dev/null
        t1=$(date +%s.%N)
        best=$(awk -v t="$t1 - $t0" -v b="$best" 'BEGIN { split(t, p, " - "); t = p[1] - p[2]; print (b == "" || t < b) ? t : b }')
    done
    echo "$best"
}

cd "$work"
seq1=$(best "$root/grayconv" encode "in/*.png" -f G8 -m 1 -q -y --out-dir out -j 1)
par=$(best "$root/grayconv" encode "in/*.png" -f G8 -m 1 -q -y --out-dir out -j "$jobs")
magick=$(best mogrify -path out -colorspace Gray -format dds -define dds:compression=none -define dds:mipmaps=0 in/*.png)

printf '%s files of %sx%s pixels, best of %s runs\n' "$files" "$size" "$size" "$runs"
printf '  grayconv -j 1      %7.2f s\n' "$seq1"
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
printf '  grayconv -j %-6s  %7.2f s   %sx faster than -j 1\n' "$jobs" "$par" "$(ratio "$seq1" "$par")"
printf '  mogrify            %7.2f s   grayconv -j 1 takes %sx its time, -j %s %sx\n' "$magick" "$(ratio "$seq1" "$magick")" \
    "$jobs" "$(ratio "$par" "$magick")"
