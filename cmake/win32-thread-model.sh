#!/usr/bin/env bash
# Compiler and linker launcher for the plug-in's own code (src/): runs the
# Win32-thread-model twin of the mingw-w64 compiler that CMake chose, so the
# DLL links no POSIX threads runtime, through the launcher the user set, if
# any (ccache). Programs that use std::thread keep the POSIX-model compiler.
#   win32-thread-model.sh [LAUNCHER...] -- COMPILER ARGS...
# The twin of ...-posix is the ...-win32 beside it (Debian installs both); a
# compiler without one is refused rather than replaced by a guess.
set -eu
launcher=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
    launcher+=("$1")
    shift
done
if [ $# -lt 2 ]; then
    echo "usage: $0 [LAUNCHER...] -- COMPILER ARGS..." >&2
    exit 2
fi
compiler=$2
shift 2
case $compiler in
*-posix) twin=${compiler%-posix}-win32 ;;
*) twin= ;;
esac
if [ -z "$twin" ] || ! command -v "$twin" >/dev/null; then
    echo "error: $compiler has no Win32-thread-model twin${twin:+ ($twin is missing)}: the plug-in" \
        "is built by the -win32 twin of a mingw-w64 -posix compiler, such as i686-w64-mingw32-g++-posix" \
        "and i686-w64-mingw32-g++-win32 (Debian: g++-mingw-w64-i686-posix and g++-mingw-w64-i686-win32)" >&2
    exit 1
fi
exec "${launcher[@]}" "$twin" "$@"
