#!/usr/bin/env bash
# What the mip chain costs, as ratios measured in this run (the runs of every
# case interleaved, best of RUNS): a 4096 x 4096 BMP encoded to G8 with one
# level, the default chain and the kaiser chain; a batch of FILES 1024 x 1024
# PNGs with one level and with the default chain, -j N beside nvcompress -rgb
# (its full box chain) through xargs -P N, for N = 6 and 2; and the peak
# memory of the 4096 x 4096 conversion against its BGRA bytes. The Windows
# build under Wine, and the native grayconv too when it is built
# (build/native/grayconv).
#   bench/chain_cost.sh [RUNS [FILES]]   defaults: 3 60
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-3} files=${2:-60}
work=$(mktemp -d "${TMPDIR:-/tmp}/grayconv-chain-cost.XXXXXX")
export GRAYCONV_WINEPREFIX=${GRAYCONV_WINEPREFIX:-$work/prefix}
export GRAYCONV_BUILD=win32 # ./grayconv is the Windows build here; the native one is named below
trap 'WINEPREFIX=$GRAYCONV_WINEPREFIX wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"

mkdir in out
convert -size 1024x1024 plasma:fractal -seed 7 -depth 8 seed.png
for i in $(seq -w 1 "$files"); do cp seed.png "in/p$i.png"; done
convert -size 1024x1024 plasma:fractal -seed 7 -resize 4096x4096! -depth 8 big.bmp
"$root/grayconv" formats >/dev/null # the Wine prefix, once, outside the timings

builds=("windows:$root/grayconv")
[ -x "$root/build/native/grayconv" ] && builds+=("native:$root/build/native/grayconv")
cases=()
for b in "${builds[@]}"; do
    cases+=("${b%%:*} big -m 1" "${b%%:*} big chain" "${b%%:*} big -if kaiser")
    for n in 6 2; do cases+=("${b%%:*} batch$n -m 1" "${b%%:*} batch$n chain"); done
done
cases+=("nvcompress batch6" "nvcompress batch2")

exe() { for b in "${builds[@]}"; do [ "${b%%:*}" = "$1" ] && echo "${b#*:}"; done; }
run() { # one case, by its name
    local build job flags
    read -r build job flags <<<"$1"
    [ "$flags" = chain ] && flags=
    rm -rf out && mkdir out
    if [ "$build" = nvcompress ]; then
        # shellcheck disable=SC2016
        ls in/*.png | xargs -P "${job#batch}" -I{} sh -c 'nvcompress -rgb -nocuda "$1" "out/$(basename "$1" .png).dds" >/dev/null' _ {}
    elif [ "$job" = big ]; then
        # shellcheck disable=SC2086
        "$(exe "$build")" encode big.bmp -f G8 -o out/big.dds -y -q $flags
    else
        # shellcheck disable=SC2086
        "$(exe "$build")" encode "in/*.png" -f G8 -q -y --out-dir out -j "${job#batch}" $flags
    fi
}

declare -A best
for _ in $(seq "$runs"); do
    for c in "${cases[@]}"; do
        t0=$(date +%s.%N)
        run "$c"
        t1=$(date +%s.%N)
        best[$c]=$(awk -v a="$t0" -v b="$t1" -v c="${best[$c]:-}" 'BEGIN { t = b - a; print (c == "" || t < c) ? t : c }')
    done
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
added() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%+.1f %%", (a / b - 1) * 100 }'; }
printf 'the mip chain'"'"'s cost, best of %s interleaved runs (%s processors)\n' "$runs" "$(nproc)"
for b in "${builds[@]}"; do
    name=${b%%:*}
    one=${best[$name big -m 1]}
    printf '  %s: a 4096x4096 BMP to G8: one level %.3f s, default chain %.3f s (%s), kaiser %.3f s (%s)\n' "$name" \
        "$one" "${best[$name big chain]}" "$(added "${best[$name big chain]}" "$one")" \
        "${best[$name big -if kaiser]}" "$(added "${best[$name big -if kaiser]}" "$one")"
    for n in 6 2; do
        one=${best[$name batch$n -m 1]} chain=${best[$name batch$n chain]} nv=${best[nvcompress batch$n]}
        printf '  %s: %s 1024x1024 PNGs, -j %s: one level %.3f s, default chain %.3f s (%s); nvcompress -P %s %.3f s: chain %sx its time\n' \
            "$name" "$files" "$n" "$one" "$chain" "$(added "$chain" "$one")" "$n" "$nv" "$(ratio "$chain" "$nv")"
    done
    peak=$(/usr/bin/time -f %M "${b#*:}" encode big.bmp -f G8 -o out/big.dds -y -q 2>&1 >/dev/null | tail -1)
    printf '  %s: peak memory of the 4096x4096 BMP with its chain: %s MB, %sx its BGRA bytes\n' "$name" \
        "$((peak * 1024 / 1000000))" "$(ratio "$((peak * 1024))" $((4096 * 4096 * 4)))"
done
