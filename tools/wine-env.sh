# Sourced by the scripts that run Windows programs: a throwaway Wine prefix,
# a private Xvfb display, and a persistent wineserver, all torn down by
# wine_env_stop. No test ever touches the user's own ~/.wine.
#   wine_env_start   sets WINEPREFIX, DISPLAY; prints nothing on success, fails when
#                    the persistent server cannot start
#   wine_env_stop    stops what wine_env_start started and removes the prefix

wine_env_start() {
    export WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml="
    export WINEARCH=win32
    GS_WINE_TMP=$(mktemp -d "${TMPDIR:-/tmp}/grayscale-wine.XXXXXX")
    export WINEPREFIX="$GS_WINE_TMP/prefix"
    # A free display number for our own Xvfb.
    local n=90
    while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    GS_XVFB_PID=$!
    export DISPLAY=":$n"
    local i=0
    while [ ! -e "/tmp/.X11-unix/X$n" ] && [ $i -lt 100 ]; do sleep 0.05; i=$((i + 1)); done
    # Start the server and Wine's services before any test, with no pipes inherited.
    # The server needs the prefix folder; without -p it ends with the last Wine
    # process, and each later program then pays for a new server and services
    # (seconds apiece), which inherit its output pipes.
    mkdir -p "$WINEPREFIX"
    if ! wineserver -p </dev/null >/dev/null 2>&1; then
        echo "wine-env: wineserver -p failed for $WINEPREFIX" >&2
        wine_env_stop
        return 1
    fi
    wine cmd /c exit </dev/null >/dev/null 2>&1
    # No window manager under Xvfb: let Wine manage nothing, or closing windows waits.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f </dev/null >/dev/null 2>&1
}

wine_env_stop() {
    [ -n "${WINEPREFIX:-}" ] && wineserver -k </dev/null >/dev/null 2>&1
    [ -n "${GS_XVFB_PID:-}" ] && kill "$GS_XVFB_PID" 2>/dev/null && wait "$GS_XVFB_PID" 2>/dev/null
    [ -n "${GS_WINE_TMP:-}" ] && rm -rf "$GS_WINE_TMP"
    GS_XVFB_PID=
    GS_WINE_TMP=
    return 0
}
