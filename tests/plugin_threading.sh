#!/usr/bin/env bash
# The plug-in's libraries are compiled with the Win32 thread model and linked
# into the DLL, but also into grayconv, the Wine tests and the benchmarks,
# which are of the POSIX model: that holds only while they call none of the
# threading of the C++ runtime, which differs between the two (no std::thread,
# mutex, once or condition variable, no thread_local, no gthread or pthread
# function). Names every such symbol the libraries' objects need.
#   plugin_threading.sh NM LIBRARY...
set -euo pipefail
nm=${1:?usage: plugin_threading.sh NM LIBRARY...}
shift
threading='pthread|gthr|emutls|__once_|std::(thread|jthread|this_thread|[a-z_]*mutex|condition_variable|call_once|future|promise|latch|barrier|counting_semaphore|stop_token)'
fail=0
for library in "$@"; do
    # nm -A: "library:object: U symbol" for each symbol an object needs from elsewhere.
    needed=$("$nm" -A -C -u "$library")
    [ -n "$needed" ] || { echo "$library: no undefined symbols listed (not a library of objects?)"; fail=1; }
    if grep -E "$threading" <<<"$needed"; then fail=1; fi
done
[ $fail -eq 0 ] && echo "no threading of the runtime in $# libraries"
exit $fail
