#!/usr/bin/env bash
# Runs a Windows program under Wine; CTest's emulator for the win32 build.
# Expects the environment of wine-env.sh (WINEPREFIX, DISPLAY); falls back to quiet defaults.
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
exec wine "$@"
