#!/usr/bin/env bash
# cmake/win32-thread-model.sh on stub compilers: the -win32 twin of a -posix
# compiler runs in its place, through the user's launcher when one is set, and
# a compiler without a twin is refused before anything runs.
set -euo pipefail
launch=${1:?usage: win32_thread_model_test.sh cmake/win32-thread-model.sh}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# Each stub writes its name and arguments to the log.
stub() { printf '#!/bin/sh\necho "%s $*" >>"%s"\n' "$1" "$dir/log" >"$dir/$1" && chmod +x "$dir/$1"; }
stub cc-posix
stub cc-win32
stub lonely-posix
stub plain-cc
stub ccache
fail=0
expect() { # what, wanted log, command...
    local what=$1 want=$2
    shift 2
    : >"$dir/log"
    "$@" 2>"$dir/err" || true
    if [ "$(cat "$dir/log")" != "$want" ]; then
        echo "$what: ran \"$(cat "$dir/log")\", wanted \"$want\""
        fail=1
    fi
}
refused() { # compiler
    if "$launch" -- "$dir/$1" -c x.cpp 2>"$dir/err"; then
        echo "$1: accepted"
        fail=1
    elif ! grep -q "$dir/$1 has no Win32-thread-model twin" "$dir/err"; then
        echo "$1: refused with \"$(cat "$dir/err")\""
        fail=1
    fi
}
expect "no launcher" "cc-win32 -c x.cpp -o x.o" "$launch" -- "$dir/cc-posix" -c x.cpp -o x.o
expect "the user's launcher" "ccache --flag $dir/cc-win32 -c x.cpp" "$launch" "$dir/ccache" --flag -- "$dir/cc-posix" -c x.cpp
refused plain-cc
refused lonely-posix
expect "nothing run when refused" "" "$launch" "$dir/ccache" -- "$dir/lonely-posix" -c x.cpp
[ $fail -eq 0 ] && echo "the twin runs through the user's launcher; compilers without one are refused"
exit $fail
