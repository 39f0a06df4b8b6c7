#!/usr/bin/env bash
# Checks the built DLL file: a 32-bit PE whose exports carry their exact
# undecorated names and whose imports are Windows system DLLs only.
set -u
dll=${1:?usage: dll_surface.sh Grayscale.dll}
dump=$(i686-w64-mingw32-objdump -p "$dll") || { echo "cannot read $dll"; exit 1; }
fail=0
grep -q 'file format pei-i386' <<<"$(i686-w64-mingw32-objdump -f "$dll")" || { echo "not a 32-bit PE"; fail=1; }

expected="KX_PluginCodecCompressTexture KX_PluginCodecDecompressTexture
KX_PluginCodecGetCompressParametersDialog KX_PluginCodecSupportsFormat KX_PluginGetAboutInfo
KX_PluginGetDWORDProperty KX_PluginGetFloatProperty KX_PluginGetHelpInfo KX_PluginGetVersion
KX_PluginInitialise KX_PluginLoad KX_PluginUnload ParametersDialogProc"
exports=$(awk '/Ordinal\/Name Pointer/{t=1;next} t&&/^[ \t]*\[/{print $NF} t&&/^[ \t]*$/{t=0}' <<<"$dump" | sort)
want=$(tr ' ' '\n' <<<"$expected" | tr -s '\n' | sort)
if [ "$exports" != "$want" ]; then
    echo "exports differ from the expected set:"
    diff <(echo "$want") <(echo "$exports")
    fail=1
fi

imports=$(awk '/DLL Name:/{print tolower($3)}' <<<"$dump" | sort -u)
echo "imports: $(echo $imports)"
for d in $imports; do
    case "$d" in
        kernel32.dll|user32.dll|advapi32.dll|version.dll|msvcrt.dll|gdi32.dll|ntdll.dll|api-ms-win-*) ;;
        *) echo "unexpected import: $d"; fail=1 ;;
    esac
done
[ $fail -eq 0 ] && echo "DLL surface as expected"
exit $fail
