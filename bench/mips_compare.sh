#!/usr/bin/env bash
# Quality of grayconv's mip chain beside its peers: per level, the PSNR of the
# gray against a reference made by shrinking level 0's gray directly with
# ImageMagick's Lanczos filter, kept at 16 bits (in linear light for the -srgb rows,
# in gamma space for the others), for grayconv's chains, nvidia-texture-tools'
# (a small driver of libnvtt, built here; libnvtt-dev) and ImageMagick's own
# DDS chain. Prints Markdown tables.
#   bench/mips_compare.sh PICTURE... [-- LEVELS]   default 5 levels below level 0
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
levels=5
pictures=()
while [ $# -gt 0 ]; do
    if [ "$1" = "--" ]; then levels=$2; break; fi
    pictures+=("$(readlink -f "$1")"); shift
done
[ -f /usr/include/nvtt/nvtt.h ] || { echo "needs libnvtt-dev (apt-get install libnvtt-dev)" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/grayconv-mips-compare.XXXXXX")
export GRAYCONV_WINEPREFIX=${GRAYCONV_WINEPREFIX:-$work/prefix}
trap 'WINEPREFIX=$GRAYCONV_WINEPREFIX wineserver -k 2>/dev/null; rm -rf "$work"' EXIT

# The driver: a BGRA picture in, every level of nvtt's chain out as raw BGRA.
cat >"$work/nvtt_chain.cpp" <<'CPP'
#include <nvtt/nvtt.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
struct Levels : nvtt::OutputHandler {
    std::string prefix; FILE *f = nullptr;
    void beginImage(int, int, int, int, int, int level) override {
        if (f) fclose(f);
        f = fopen((prefix + std::to_string(level) + ".bgra").c_str(), "wb");
    }
    bool writeData(const void *data, int size) override { return f && fwrite(data, 1, size_t(size), f) == size_t(size); }
};
int main(int argc, char **argv) {
    if (argc != 7) { std::fprintf(stderr, "usage: in.bgra w h box|triangle|kaiser gamma outprefix\n"); return 2; }
    const int w = std::atoi(argv[2]), h = std::atoi(argv[3]);
    std::vector<unsigned char> pixels(size_t(w) * h * 4);
    FILE *in = fopen(argv[1], "rb");
    if (!in || fread(pixels.data(), 1, pixels.size(), in) != pixels.size()) return 1;
    nvtt::InputOptions input;
    input.setTextureLayout(nvtt::TextureType_2D, w, h);
    input.setMipmapData(pixels.data(), w, h);
    const std::string f = argv[4];
    input.setMipmapFilter(f == "box" ? nvtt::MipmapFilter_Box : f == "triangle" ? nvtt::MipmapFilter_Triangle : nvtt::MipmapFilter_Kaiser);
    const float gamma = float(std::atof(argv[5]));
    input.setGamma(gamma, gamma);
    nvtt::CompressionOptions compression;
    compression.setFormat(nvtt::Format_RGBA);
    Levels levels;
    levels.prefix = argv[6];
    nvtt::OutputOptions output;
    output.setOutputHeader(false);
    output.setOutputHandler(&levels);
    const bool ok = nvtt::Compressor().process(input, compression, output);
    if (levels.f) fclose(levels.f);
    return ok ? 0 : 1;
}
CPP
g++ -O2 -o "$work/nvtt_chain" "$work/nvtt_chain.cpp" -lnvtt
"$root/grayconv" formats >/dev/null

cd "$work"
psnr() { compare -metric PSNR "$1" "$2" null: 2>&1 | awk '{ printf "%.1f", $1 }'; }
green=(--red 0 --green 1 --blue 0)
for picture in "${pictures[@]}"; do
    name=$(basename "$picture")
    # Level 0's gray: the plug-in's G8 of the picture, what every chain shrinks.
    "$root/grayconv" encode "$picture" -f G8 -m 1 -o base.dds -y -q
    "$root/grayconv" decode base.dds -o gray0.png -y -q
    W=$(identify -format %w gray0.png) H=$(identify -format %h gray0.png)
    convert gray0.png -depth 8 bgra:gray0.bgra
    for space in gamma linear; do
        for l in $(seq 1 "$levels"); do
            w=$((W >> l)) h=$((H >> l))
            if [ $space = linear ]; then
                convert gray0.png -depth 16 -colorspace RGB -filter Lanczos -resize "${w}x${h}!" -colorspace sRGB "ref$l.png"
            else
                convert gray0.png -depth 16 -filter Lanczos -resize "${w}x${h}!" "ref$l.png"
            fi
        done
        printf '\n%s, %s: PSNR in dB of levels 1 to %s\n\n| chain |' "$name" \
            "$([ $space = linear ] && echo "in linear light" || echo "in gamma space")" "$levels"
        for l in $(seq 1 "$levels"); do printf ' %s |' "$((W >> l)) × $((H >> l))"; done
        printf '\n|---|'; for _ in $(seq 1 "$levels"); do printf -- '---|'; done; printf '\n'
        row() { # name, then a command that writes level L as lvl<L>.png
            local label=$1; shift
            printf '| %s |' "$label"
            for l in $(seq 1 "$levels"); do "$@" "$l"; printf ' %s |' "$(psnr "ref$l.png" "lvl$l.png")"; done
            printf '\n'
        }
        for filter in box triangle lanczos kaiser; do
            flags=(-if "$filter"); [ $space = linear ] && flags+=(-srgb)
            # From level 0's gray, as the peers get it, packed with the weights 0, 1, 0 (the
            # gray unchanged): the chains differ by their filters only.
            "$root/grayconv" encode gray0.png -f G8 "${flags[@]}" "${green[@]}" -m $((levels + 1)) -o ours.dds -y -q
            ours() { "$root/grayconv" decode ours.dds --level "$1" -o "lvl$1.png" -y -q; }
            row "grayconv ${flags[*]}" ours
        done
        gamma=1; [ $space = linear ] && gamma=2.2
        for filter in box triangle kaiser; do
            "$work/nvtt_chain" gray0.bgra "$W" "$H" "$filter" "$gamma" nv
            nv() { convert -size "$((W >> $1))x$((H >> $1))" -depth 8 "bgra:nv$1.bgra" -colorspace gray "lvl$1.png"; }
            row "nvtt $filter, gamma $gamma" nv
        done
        if [ $space = gamma ]; then
            # ImageMagick's DDS writer builds its own chain; grayconv reads it back level by level.
            convert gray0.png -define dds:compression=none -define dds:mipmaps=$levels im.dds
            "$root/grayconv" encode im.dds -f G8 "${green[@]}" -o imgray.dds -y -q
            im() { "$root/grayconv" decode imgray.dds --level "$1" -o "lvl$1.png" -y -q; }
            row "ImageMagick DDS chain" im
        fi
    done
done

# Alpha-test coverage (alpha >= 128) per level of a picture of 30 % random
# opaque dots, AG8, with and without -keepcoverage 0.5.
convert -size 256x256 xc: -seed 5 +noise Random -channel R -separate -threshold 70% mask.png
convert -size 256x256 xc:'rgb(200,200,200)' mask.png -alpha off -compose CopyOpacity -composite PNG32:dots.png
printf '\nAlpha-test coverage at 0.5 of 30 %% random dots (256 × 256), per level\n\n| chain |'
for l in 0 1 2 3 4 5 6; do printf ' %s |' "$((256 >> l))²"; done
printf '\n|---|'; for _ in 0 1 2 3 4 5 6; do printf -- '---|'; done; printf '\n'
for flags in "-if box" "-if kaiser" "-if box -keepcoverage 0.5" "-if kaiser -keepcoverage 0.5"; do
    # shellcheck disable=SC2086
    "$root/grayconv" encode dots.png -f AG8 $flags "${green[@]}" -o dots.dds -y -q
    printf '| grayconv %s |' "$flags"
    for l in 0 1 2 3 4 5 6; do
        "$root/grayconv" decode dots.dds --level "$l" -o "lvl.png" -y -q
        printf ' %s |' "$(convert lvl.png -alpha extract -threshold 50% -format '%[fx:100*mean]' info: | awk '{ printf "%.1f %%", $1 }')"
    done
    printf '\n'
done
