#!/usr/bin/env bash
# Regenerates docs/parameters-page.png: grayconv's settings window, with the
# plug-in's parameters page in it, photographed on a private Xvfb display.
#   tools/screenshot-page.sh [BUILD_DIR] [OUTPUT.png]
# BUILD_DIR is a win32 build folder holding grayconv.exe and Grayscale.dll
# (default build/win32). A throwaway Wine prefix means the page shows the
# plug-in's defaults.
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${1:-$root/build/win32}
out=${2:-$root/docs/parameters-page.png}
[ -f "$build/grayconv.exe" ] && [ -f "$build/Grayscale.dll" ] ||
    { echo "no grayconv.exe and Grayscale.dll in $build: build the win32 preset first" >&2; exit 1; }

. "$here/wine-env.sh"
wine_env_start || exit 1
app=
finish() {
    [ -n "$app" ] && kill "$app" 2>/dev/null
    wine_env_stop
}
trap finish EXIT

wine "$build/grayconv.exe" settings --window </dev/null >/dev/null 2>&1 &
app=$!

window=
for _ in $(seq 1 300); do
    window=$(xwininfo -root -tree 2>/dev/null | awk '/"Grayscale settings"/ {print $1; exit}')
    [ -n "$window" ] && break
    sleep 0.1
done
[ -n "$window" ] || { echo "the settings window did not appear" >&2; exit 1; }
sleep 1 # let it paint
mkdir -p "$(dirname "$out")" || exit 1
import -window "$window" "$out" || exit 1
echo "wrote $out"
