#!/usr/bin/env bash
# grayconv.exe imports Windows system DLLs only: zlib and the runtimes are
# linked in, the imaging codecs come from windowscodecs through COM.
set -u
exe=${1:?usage: system_imports.sh grayconv.exe}
imports=$(i686-w64-mingw32-objdump -p "$exe" | awk '/DLL Name:/{print tolower($3)}' | sort -u) || exit 1
echo "imports: $(echo $imports)"
fail=0
for d in $imports; do
    case "$d" in
        kernel32.dll|user32.dll|gdi32.dll|advapi32.dll|msvcrt.dll|ole32.dll|oleaut32.dll|windowscodecs.dll|version.dll|api-ms-win-*) ;;
        *) echo "unexpected import: $d"; fail=1 ;;
    esac
done
exit $fail
