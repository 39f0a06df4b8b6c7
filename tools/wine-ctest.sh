#!/usr/bin/env bash
# Runs the Wine tests of a win32 build folder in a throwaway prefix:
#   tools/wine-ctest.sh BUILD_DIR [ctest arguments...]
set -u
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: wine-ctest.sh BUILD_DIR [ctest args]}
shift
. "$here/wine-env.sh"
wine_env_start || exit 1
trap wine_env_stop EXIT
ctest --test-dir "$build" --output-on-failure "$@"
