#!/usr/bin/env bash
# The grayconv wrapper script with wine, wineserver, the native program and
# build.sh replaced by stubs that log their calls: GRAYCONV_BUILD chooses the
# program (native when unset), a missing native program is built first, a
# throwaway program starts Wine's services only when the call itself starts the
# prefix's server, and the arguments reach the program as given.
set -u
wrapper=${1:?usage: wrapper_test.sh GRAYCONV_WRAPPER}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/root/build/win32" "$work/root/build/native" "$work/bin"
cp "$wrapper" "$work/root/grayconv"
exe="$work/root/build/win32/grayconv.exe"
native="$work/root/build/native/grayconv"
touch "$exe" "$work/root/build/win32/Grayscale.dll"
# A stub that logs its name and arguments: stub FILE NAME [COMMAND...]
stub() {
    printf '#!/bin/sh\nprintf "%s" >>"$STUB_LOG"; printf " [%%s]" "$@" >>"$STUB_LOG"; echo >>"$STUB_LOG"\n%s\n' \
        "$2" "${3:-}" >"$1"
    chmod +x "$1"
}
stub "$work/bin/wine" wine
printf '#!/bin/sh\necho "wineserver $*" >>"$STUB_LOG"\nexit "$STUB_SERVER_ANSWER"\n' >"$work/bin/wineserver"
chmod +x "$work/bin/wineserver"
stub "$native" native
# build.sh native makes the native program.
stub "$work/root/build.sh" build.sh "cp '$native.built' '$native'"
cp "$native" "$native.built"

fail=0
# case | GRAYCONV_BUILD ("unset": not in the environment) | what wineserver -p60 answers |
# the calls expected, one a line | the exit code expected | grayconv's arguments
check() {
    local name=$1 build=$2 answer=$3 expected=$4 code=$5
    shift 5
    : >"$work/log"
    local env=(env -u GRAYCONV_BUILD)
    [ "$build" = unset ] || env+=(GRAYCONV_BUILD="$build")
    env+=(STUB_LOG="$work/log" STUB_SERVER_ANSWER="$answer" GRAYCONV_WINEPREFIX="$work/prefix" PATH="$work/bin:$PATH")
    "${env[@]}" "$work/root/grayconv" "$@" </dev/null >/dev/null 2>"$work/stderr"
    local status=$? got
    got=$(cat "$work/log")
    if [ "$got" != "$expected" ] || [ "$status" != "$code" ]; then
        printf 'FAIL %s\n  expected (exit %s):\n%s\n  got (exit %s):\n%s\n  stderr:\n%s\n' "$name" "$code" \
            "$expected" "$status" "$got" "$(cat "$work/stderr")"
        fail=1
    else
        echo "ok   $name"
    fi
}
check "unset: the native program" unset 0 "native [--version]" 0 --version
check "native: the native program, arguments as given" native 0 \
    "native [encode] [a b.png] [-o] [out dir/]" 0 encode "a b.png" -o "out dir/"
rm "$native"
check "native, not built: build.sh native first" native 0 \
    "build.sh [native]
native [formats]" 0 formats
check "another value: an error, nothing runs" wine 0 "" 2 --version
grep -q "GRAYCONV_BUILD is native or win32, not 'wine'" "$work/stderr" ||
    { echo "FAIL the error does not name the value: $(cat "$work/stderr")"; fail=1; }
check "win32, a server already runs: no throwaway program" win32 2 \
    "wineserver -p60
wine [$exe] [--version]" 0 --version
check "win32, this call starts the server: the services start from a throwaway program" win32 0 \
    "wineserver -p60
wine [cmd] [/c] [exit]
wine [$exe] [--version]" 0 --version
check "win32, the server cannot be asked: the throwaway program all the same" win32 1 \
    "wineserver -p60
wine [cmd] [/c] [exit]
wine [$exe] [encode] [a b.png] [-o] [out dir/]" 0 encode "a b.png" -o "out dir/"
[ -d "$work/prefix" ] || { echo "FAIL the prefix folder is not created for the server"; fail=1; }
exit $fail
