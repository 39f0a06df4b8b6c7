# Sourced by the scripts that run Windows programs: a throwaway Wine prefix,
# a private Xvfb display, and a persistent wineserver, all torn down by
# wine_env_stop. No test ever touches the user's own ~/.wine.
#   wine_env_start   sets WINEPREFIX, DISPLAY; prints nothing on success, fails when
#                    Xvfb or the persistent server cannot start
#   wine_env_stop    stops what wine_env_start started and removes the prefix

wine_env_start() {
    export WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml="
    export WINEARCH=win32
    GS_WINE_TMP=$(mktemp -d "${TMPDIR:-/tmp}/grayscale-wine.XXXXXX")
    export WINEPREFIX="$GS_WINE_TMP/prefix"
    # Our own Xvfb on a display it chooses itself and tells when it is ready: a
    # number picked here could be taken by another run starting at the same time.
    local displayfile="$GS_WINE_TMP/display" n= i=0
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$displayfile" >/dev/null 2>&1 &
    GS_XVFB_PID=$!
    while [ -z "$n" ] && [ $i -lt 400 ] && kill -0 "$GS_XVFB_PID" 2>/dev/null; do
        sleep 0.05
        i=$((i + 1))
        n=$(cat "$displayfile")
    done
    if [ -z "$n" ]; then
        echo "wine-env: Xvfb did not start" >&2
        wine_env_stop
        return 1
    fi
    export DISPLAY=":$n"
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
