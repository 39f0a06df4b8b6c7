#!/usr/bin/env bash
# The native grayconv beside nvcompress and ImageMagick, all timed in this run:
# the cost of one call (--version, the mean of CALLS calls), and a SIZE x SIZE
# RGB PNG to an uncompressed texture with the full mip chain (grayconv: G8 with
# its default lanczos chain; nvcompress -rgb: 32-bit with its box chain;
# ImageMagick: 32-bit DDS with its chain), best of RUNS, and the peak memory of
# that conversion against its BGRA bytes. The Windows build under Wine is
# measured alike, for comparison. Prints each figure and the ratios.
#   bench/native_bench.sh [RUNS [SIZE [CALLS]]]   defaults: 3 4096 50
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-3} size=${2:-4096} calls=${3:-50}
native="$root/build/native/grayconv"
[ -x "$native" ] || { echo "native_bench: $native is missing (./build.sh native)" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/grayconv-native-bench.XXXXXX")
export GRAYCONV_WINEPREFIX=$work/prefix
trap 'WINEPREFIX=$GRAYCONV_WINEPREFIX wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
wine_build() { GRAYCONV_BUILD=win32 "$root/grayconv" "$@"; }

now() { date +%s.%N; }
# best wall time of $runs runs of the command, in seconds
best() {
    local best= t0 t1
    for _ in $(seq "$runs"); do
        t0=$(now)
        "$@" >/dev/null 2>&1
        t1=$(now)
        best=$(awk -v a="$t0" -v b="$t1" -v m="$best" 'BEGIN { t = b - a; print (m == "" || t < m) ? t : m }')
    done
    echo "$best"
}
# mean wall time of one call over $calls calls, in seconds
mean() {
    local t0 t1
    t0=$(now)
    for _ in $(seq "$calls"); do "$@" >/dev/null 2>&1; done
    t1=$(now)
    awk -v a="$t0" -v b="$t1" -v n="$calls" 'BEGIN { print (b - a) / n }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
ms() { awk -v t="$1" 'BEGIN { printf "%8.1f ms", t * 1000 }'; }

cd "$work"
convert "$root/docs/landscape.png" -resize "${size}x${size}!" -depth 8 -type truecolor "PNG24:in.png"
wine_build --version >/dev/null 2>&1 # the Wine prefix, once, outside the timings

printf 'one call (--version; ImageMagick: convert -version), mean of %s calls\n' "$calls"
v_native=$(mean "$native" --version)
v_wine=$(mean wine_build --version)
v_magick=$(mean convert -version)
printf '  grayconv native     %s\n' "$(ms "$v_native")"
printf '  grayconv under Wine %s   native takes %sx its time\n' "$(ms "$v_wine")" "$(ratio "$v_native" "$v_wine")"
printf '  convert -version    %s   native takes %sx its time\n' "$(ms "$v_magick")" "$(ratio "$v_native" "$v_magick")"

printf '%sx%s RGB PNG to an uncompressed texture with the full mip chain, best of %s runs\n' "$size" "$size" "$runs"
c_native=$(best "$native" encode in.png -f G8 -o out.dds -y -q)
c_wine=$(best wine_build encode in.png -f G8 -o out.dds -y -q)
c_nv=$(best nvcompress -rgb in.png nv.dds)
c_magick=$(best convert in.png -define dds:compression=none im.dds)
printf '  grayconv native -f G8     %8.2f s\n' "$c_native"
printf '  grayconv under Wine -f G8 %8.2f s   native takes %sx its time\n' "$c_wine" "$(ratio "$c_native" "$c_wine")"
printf '  nvcompress -rgb           %8.2f s   native takes %sx its time\n' "$c_nv" "$(ratio "$c_native" "$c_nv")"
printf '  ImageMagick DDS           %8.2f s   native takes %sx its time\n' "$c_magick" "$(ratio "$c_native" "$c_magick")"

printf 'peak memory of that conversion (the largest process), against the %sx%s BGRA bytes\n' "$size" "$size"
bgra=$((size * size * 4))
peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; } # in KiB
p_native=$(peak "$native" encode in.png -f G8 -o out.dds -y -q)
p_wine=$(peak env GRAYCONV_BUILD=win32 "$root/grayconv" encode in.png -f G8 -o out.dds -y -q)
p_nv=$(peak nvcompress -rgb in.png nv.dds)
p_magick=$(peak convert in.png -define dds:compression=none im.dds)
for row in "grayconv native:$p_native" "grayconv under Wine:$p_wine" "nvcompress -rgb:$p_nv" "ImageMagick DDS:$p_magick"; do
    kib=${row##*:}
    printf '  %-21s %6s MB   %sx the BGRA bytes\n' "${row%:*}" "$((kib * 1024 / 1000000))" "$(ratio "$((kib * 1024))" "$bgra")"
done
