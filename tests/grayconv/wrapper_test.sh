#!/usr/bin/env bash
# The grayconv wrapper script with wine and wineserver replaced by stubs that
# log their calls: a throwaway program starts Wine's services only when the call
# itself starts the prefix's server, and the arguments reach grayconv.exe as given.
set -u
wrapper=${1:?usage: wrapper_test.sh GRAYCONV_WRAPPER}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/root/build/win32" "$work/bin"
cp "$wrapper" "$work/root/grayconv"
exe="$work/root/build/win32/grayconv.exe"
touch "$exe" "$work/root/build/win32/Grayscale.dll"
printf '#!/bin/sh\nprintf "wine" >>"$STUB_LOG"; printf " [%%s]" "$@" >>"$STUB_LOG"; echo >>"$STUB_LOG"\n' >"$work/bin/wine"
printf '#!/bin/sh\necho "wineserver $*" >>"$STUB_LOG"\nexit "$STUB_SERVER_ANSWER"\n' >"$work/bin/wineserver"
chmod +x "$work/bin/wine" "$work/bin/wineserver"

fail=0
# case | what wineserver -p60 answers | the calls expected, one a line | grayconv's arguments
check() {
    local name=$1 answer=$2 expected=$3
    shift 3
    : >"$work/log"
    STUB_LOG="$work/log" STUB_SERVER_ANSWER=$answer GRAYCONV_WINEPREFIX="$work/prefix" PATH="$work/bin:$PATH" \
        "$work/root/grayconv" "$@" </dev/null >/dev/null 2>&1
    local got
    got=$(cat "$work/log")
    if [ "$got" != "$expected" ]; then
        printf 'FAIL %s\n  expected:\n%s\n  got:\n%s\n' "$name" "$expected" "$got"
        fail=1
    else
        echo "ok   $name"
    fi
}
check "a server already runs: no throwaway program" 2 \
    "wineserver -p60
wine [$exe] [--version]" --version
check "this call starts the server: the services start from a throwaway program" 0 \
    "wineserver -p60
wine [cmd] [/c] [exit]
wine [$exe] [--version]" --version
check "the server cannot be asked: the throwaway program all the same" 1 \
    "wineserver -p60
wine [cmd] [/c] [exit]
wine [$exe] [encode] [a b.png] [-o] [out dir/]" encode "a b.png" -o "out dir/"
[ -d "$work/prefix" ] || { echo "FAIL the prefix folder is not created for the server"; fail=1; }
exit $fail
