#!/usr/bin/env bash
# Builds and tests the Grayscale plug-in on Linux (Debian 12).
#   ./build.sh demo    build what is missing, then run the demo (the main job)
#   ./build.sh test    configure and build every preset, run every test (native, under Wine, each fuzz target 5 s)
#   ./build.sh build   configure and build every preset (native, native-asan, win32)
#   ./build.sh native  only the native converter, build/native/grayconv (no Wine, no mingw-w64)
#   ./build.sh bench   run the codec benchmarks: native (with OpenCV), then the DLL under Wine,
#                      then the native grayconv beside nvcompress and ImageMagick
#   ./build.sh bench-batch   time grayconv on a batch of 200 files: -j 1, -j N, mogrify
#   ./build.sh package two clean release builds of each, checked byte for byte: the zip
#                      for Windows and the archive for Linux, in dist/
#   ./build.sh fuzz [SECONDS [TARGET...]]  build the libFuzzer targets (clang) and fuzz
#                      them (default all) in parallel for SECONDS (default 180),
#                      saving new coverage to tests/fuzz/corpus
#   ./build.sh cluster-test   run docs/batches.md's Slurm array and GNU parallel over SSH
#                      recipes on a one-node cluster of this machine (as root: starts daemons)
#   ./build.sh deps    install what the build needs (as root, or with sudo)
set -euo pipefail
cd "$(dirname "$0")"
root=$(pwd)

say() { printf '\033[1m==> %s\033[0m\n' "$*" >&2; }
die() { printf 'error: %s\n' "$*" >&2; exit 1; }

# What the native grayconv alone needs (./build.sh native): no Wine, no mingw-w64.
native_packages=(
    "cmake:/usr/bin/cmake"
    "g++:/usr/bin/g++"
    "make:/usr/bin/make"
    "zlib1g-dev:/usr/include/zlib.h"
    "pkgconf:/usr/bin/pkg-config"
    "libpng-dev:/usr/include/png.h"
    "libjpeg62-turbo-dev:/usr/include/jpeglib.h"
    "libtiff-dev:/usr/include/x86_64-linux-gnu/tiffio.h"
    "libgif-dev:/usr/include/gif_lib.h"
    "libstb-dev:/usr/include/stb/stb_image.h"
    "libsquish-dev:/usr/include/squish.h"
)
# Debian packages the build and the tests need, with a file that proves each is there.
packages=(
    "${native_packages[@]}"
    "g++-mingw-w64-i686-posix:/usr/bin/i686-w64-mingw32-g++-posix"
    "gcc-mingw-w64-i686-posix:/usr/bin/i686-w64-mingw32-gcc-posix"
    "g++-mingw-w64-i686-win32:/usr/bin/i686-w64-mingw32-g++-win32"
    "binutils-mingw-w64-i686:/usr/bin/i686-w64-mingw32-windres"
    "mingw-w64-i686-dev:/usr/share/mingw-w64/include/windows.h"
    "libz-mingw-w64-dev:/usr/i686-w64-mingw32/lib/libz.a"
    "wine:/usr/bin/wine"
    "wine32:i386:/usr/lib/wine/wine"
    "xvfb:/usr/bin/Xvfb"
    "xauth:/usr/bin/xauth"
    "imagemagick:/usr/bin/import"
    "python3-pil:/usr/lib/python3/dist-packages/PIL/Image.py"
    "libnvtt-bin:/usr/bin/nvcompress"
    "ffmpeg:/usr/bin/ffmpeg"
    "libgtest-dev:/usr/include/gtest/gtest.h"
    "googletest:/usr/src/googletest/CMakeLists.txt"
    "libbenchmark-dev:/usr/include/benchmark/benchmark.h"
    "zip:/usr/bin/zip"
)
# What ./build.sh fuzz needs besides: clang and its libFuzzer runtime.
fuzz_packages=(
    "clang:/usr/bin/clang++"
    "libclang-rt-14-dev:/usr/lib/llvm-14/lib/clang/14.0.6/lib/linux/libclang_rt.fuzzer-x86_64.a"
)

# What ./build.sh cluster-test needs besides: a one-node Slurm, and SSH for GNU parallel.
cluster_packages=(
    "slurm-wlm:/usr/sbin/slurmctld"
    "slurm-wlm:/usr/sbin/slurmd"
    "munge:/usr/sbin/munged"
    "openssh-server:/usr/sbin/sshd"
    "parallel:/usr/bin/parallel"
)

# Only ./build.sh bench needs these: the peers it measures the codec against.
bench_packages=(
    "libopencv-dev:/usr/include/opencv4/opencv2/imgproc.hpp"
)

# Installs what is missing of the given package:file entries (default: packages).
deps() {
    local wanted=("$@") missing=() entry pkg file
    [ ${#wanted[@]} -eq 0 ] && wanted=("${packages[@]}")
    for entry in "${wanted[@]}"; do
        file=${entry##*:}
        pkg=${entry%:*}
        [ -e "$file" ] || [[ " ${missing[*]} " == *" $pkg "* ]] || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    say "installing missing packages: ${missing[*]}"
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null || die "need root (or sudo) to install: ${missing[*]}"
        sudo=(sudo)
    fi
    command -v apt-get >/dev/null || die "no apt-get: install by hand: ${missing[*]}"
    if [[ " ${missing[*]} " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
        say "enabling the i386 architecture (for wine32)"
        "${sudo[@]}" dpkg --add-architecture i386
    fi
    say "apt-get update"
    # Others may hold the dpkg lock for a while on a shared machine: wait, do not fail.
    local apt=(apt-get -o DPkg::Lock::Timeout=600)
    "${sudo[@]}" "${apt[@]}" update -q || die "apt-get update failed"
    say "apt-get install"
    # Through env: sudo drops the caller's environment.
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive "${apt[@]}" install -y -q \
        "${missing[@]}" || die "apt-get install failed for: ${missing[*]}"
    for entry in "${wanted[@]}"; do
        [ -e "${entry##*:}" ] || die "package ${entry%:*} installed, but ${entry##*:} is still missing"
    done
}

# At most 8 parallel jobs: the machine is shared.
jobs=$(( $(nproc 2>/dev/null || echo 2) < 8 ? $(nproc 2>/dev/null || echo 2) : 8 ))

build_win32() {
    say "configuring and building the win32 preset (Grayscale.dll, grayconv, Wine tests)"
    cmake --preset win32 >/dev/null
    cmake --build --preset win32 -j "$jobs"
}

build_native_converter() {
    deps "${native_packages[@]}"
    say "configuring the native preset and building the native converter (build/native/grayconv)"
    cmake --preset native >/dev/null
    cmake --build --preset native -j "$jobs" --target grayconv
}

build() {
    deps
    say "configuring and building the native preset (portable core, native grayconv, tests)"
    cmake --preset native >/dev/null
    cmake --build --preset native -j "$jobs"
    say "configuring and building the native-asan preset (the native tests under ASan and UBSan)"
    cmake --preset native-asan >/dev/null
    cmake --build --preset native-asan -j "$jobs"
    build_win32
}

run_tests() {
    deps "${packages[@]}" "${fuzz_packages[@]}"
    build
    say "native tests"
    local status=0
    ctest --preset native -j "$jobs" || status=1
    say "native tests under AddressSanitizer and UBSan"
    ctest --preset native-asan -j "$jobs" || status=1
    fuzz_check || status=1
    say "Wine tests (a throwaway prefix and a private Xvfb display)"
    "$root/tools/wine-ctest.sh" "$root/build/win32" -j "$jobs" -E 'EnduranceTest\.' || status=1
    # The endurance cycles measure the process and the prefix they run in, so
    # they get a fresh prefix of their own rather than one that the other
    # tests have used (after them, the cycles once ran past the timeout).
    say "Wine endurance tests (a prefix of their own)"
    "$root/tools/wine-ctest.sh" "$root/build/win32" -R 'EnduranceTest\.' || status=1
    return $status
}

demo() {
    build_native_converter >&2 # progress on stderr, so the demo's table stays alone on stdout
    say "running the demo"
    exec "$root/grayconv" demo "$@"
}

version() {
    local major minor
    major=$(sed -n 's/^#define GS_VERSION_MAJOR \([0-9]*\).*/\1/p' src/resources/resource_ids.h)
    minor=$(sed -n 's/^#define GS_VERSION_MINOR \([0-9]*\).*/\1/p' src/resources/resource_ids.h)
    echo "$major.$minor"
}

# A clean release build of the DLL and grayconv in $1, staged with the headers
# and documents in $2 and zipped into $3, with fixed dates, modes and order.
package_once() {
    local build=$1 stage=$2 zip=$3
    rm -rf "$build" "$stage" "$zip"
    cmake -S "$root" -B "$build" --toolchain "$root/cmake/toolchain-i686-w64-mingw32.cmake" \
        -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$build" -j "$jobs" --target Grayscale grayconv >/dev/null
    mkdir -p "$stage/include/grayscale" "$stage/docs"
    cp "$build/Grayscale.dll" "$build/grayconv.exe" README.md LICENSE "$stage/"
    cp include/grayscale/plugin_api.h "$stage/include/grayscale/"
    cp docs/*.md docs/*.png "$stage/docs/"
    (cd "$stage" && find . -type f ! -name SHA256SUMS | LC_ALL=C sort | sed 's|^\./||' |
        xargs sha256sum >SHA256SUMS)
    find "$stage" -type f -exec chmod 644 {} + && find "$stage" -type d -exec chmod 755 {} +
    find "$stage" -exec env TZ=UTC touch -h -d '2000-01-01 00:00:00' {} +
    (cd "$(dirname "$stage")" && find "$(basename "$stage")" -type f | LC_ALL=C sort |
        TZ=UTC zip -X -D -q "$zip" -@)
}

# A clean release build of the native grayconv in $1, staged with the documents
# in $2 and archived into $3 (.tar.gz), with fixed dates, owners, modes and order.
# It links Debian's shared image libraries, not copies of them, so that their
# security updates reach it (the README names the runtime packages).
package_native_once() {
    local build=$1 stage=$2 archive=$3
    rm -rf "$build" "$stage" "$archive"
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$build" -j "$jobs" --target grayconv >/dev/null
    mkdir -p "$stage/docs"
    cp "$build/grayconv" README.md LICENSE "$stage/"
    cp docs/*.md docs/*.png "$stage/docs/"
    (cd "$stage" && find . -type f ! -name SHA256SUMS | LC_ALL=C sort | sed 's|^\./||' |
        xargs sha256sum >SHA256SUMS)
    find "$stage" -type f -exec chmod 644 {} + && find "$stage" -type d -exec chmod 755 {} +
    chmod 755 "$stage/grayconv"
    tar -C "$(dirname "$stage")" --sort=name --mtime='2000-01-01 00:00:00Z' --owner=0 --group=0 \
        --numeric-owner --format=gnu -cf - "$(basename "$stage")" | gzip -n -9 >"$archive"
}

# same FILE_1 FILE_2 WHAT: dies unless both files hold the same bytes.
same() {
    [ "$(sha256sum <"$1")" = "$(sha256sum <"$2")" ] || die "not reproducible: $3 differs between the two builds"
}

package() {
    deps
    local version name native dist="$root/dist" f
    version=$(version)
    name="grayscale-$version-win32" native="grayscale-$version-linux-x86_64"
    mkdir -p "$dist"
    say "release build 1 of 2 (build/package-1)"
    package_once "$root/build/package-1" "$root/build/package-1-stage/$name" "$dist/$name.zip"
    say "release build 2 of 2 (build/package-2), which must give the same bytes"
    package_once "$root/build/package-2" "$root/build/package-2-stage/$name" "$root/build/package-2.zip"
    for f in "$name/Grayscale.dll" "$name/grayconv.exe" "$name/SHA256SUMS"; do
        same "$root/build/package-1-stage/$f" "$root/build/package-2-stage/$f" "$f"
    done
    same "$dist/$name.zip" "$root/build/package-2.zip" "$name.zip"
    say "native release build 1 of 2 (build/package-native-1)"
    package_native_once "$root/build/package-native-1" "$root/build/package-native-1-stage/$native" \
        "$dist/$native.tar.gz"
    say "native release build 2 of 2 (build/package-native-2), which must give the same bytes"
    package_native_once "$root/build/package-native-2" "$root/build/package-native-2-stage/$native" \
        "$root/build/package-native-2.tar.gz"
    for f in "$native/grayconv" "$native/SHA256SUMS"; do
        same "$root/build/package-native-1-stage/$f" "$root/build/package-native-2-stage/$f" "$f"
    done
    same "$dist/$native.tar.gz" "$root/build/package-native-2.tar.gz" "$native.tar.gz"
    say "reproducible: both builds of each give the same bytes"
    (cd "$dist" && sha256sum "$name.zip" "$native.tar.gz")
}

# Six libFuzzer worker processes, shared by the targets fuzzed (what a shared
# build machine lends to fuzzing); never fewer than one per target.
fuzz_workers=6

# Sets the caller's `targets` to the given fuzz targets, checked, or to every tests/fuzz/<target>_fuzz.cpp.
fuzz_targets() {
    local source target
    targets=("$@")
    for target in "$@"; do
        [ -e "$root/tests/fuzz/${target}_fuzz.cpp" ] || die "fuzz: no target '$target' (tests/fuzz/${target}_fuzz.cpp)"
    done
    if [ $# -eq 0 ]; then
        for source in "$root"/tests/fuzz/*_fuzz.cpp; do
            source=${source##*/}
            targets+=("${source%_fuzz.cpp}")
        done
    fi
}

fuzz_build() {
    deps "${packages[@]}" "${fuzz_packages[@]}"
    say "configuring and building the fuzz preset (clang, libFuzzer, ASan and UBSan)"
    cmake --preset fuzz >/dev/null
    cmake --build --preset fuzz -j "$jobs" --target "${@/%/_fuzz}"
}

# fuzz_start RUN TARGET SECONDS WORKERS: fuzzes TARGET in the background from its
# saved corpus, which is only read: new inputs, findings and the log go to RUN/TARGET.
# WORKERS 0: in this process, which stops at the first finding.
fuzz_start() {
    local run=$1 target=$2 seconds=$3 workers=$4 fork=()
    [ "$workers" -eq 0 ] || fork=(-fork="$workers")
    mkdir -p "$run/$target/new" "$run/$target/findings"
    "$root/build/fuzz/tests/fuzz/${target}_fuzz" "${fork[@]}" -max_total_time="$seconds" \
        -timeout=10 -artifact_prefix="$run/$target/findings/" -print_final_stats=1 \
        "$run/$target/new" "$root/tests/fuzz/corpus/$target" >"$run/$target/log" 2>&1 &
}

# fuzz_report RUN MERGE TARGET...: a line per target of what it ran and found,
# new coverage first merged into tests/fuzz/corpus when MERGE is 1; fails on a
# finding or a target that did not run.
fuzz_report() {
    local run=$1 merge=$2 target status=0 before added executions rate finding findings
    shift 2
    printf '%-12s %14s %9s %9s %9s\n' target executions exec/s corpus+ findings
    for target in "$@"; do
        added=-
        if [ "$merge" -eq 1 ]; then
            before=$(find "$root/tests/fuzz/corpus/$target" -type f | wc -l)
            "$root/build/fuzz/tests/fuzz/${target}_fuzz" -merge=1 "$root/tests/fuzz/corpus/$target" \
                "$run/$target/new" >"$run/$target/merge.log" 2>&1 || status=1
            added=$(($(find "$root/tests/fuzz/corpus/$target" -type f | wc -l) - before))
        fi
        # The status lines: "#EXECUTIONS: cov: ... exec/s RATE ..." (fork mode) or "#EXECUTIONS ... exec/s: RATE";
        # a target that stops on a seed of its corpus prints only the final count.
        executions=$(sed -nE 's/^#([0-9]+).*/\1/p; s/^stat::number_of_executed_units: *([0-9]+)$/\1/p' \
            "$run/$target/log" | tail -1)
        rate=$(sed -nE 's|^#[0-9]+.*exec/s:? ([0-9]+).*|\1|p' "$run/$target/log" | tail -1)
        findings=("$run/$target/findings"/*)
        [ -e "${findings[0]}" ] || findings=()
        printf '%-12s %14s %9s %9s %9s\n' "$target" "${executions:-?}" "${rate:-?}" "$added" \
            "${#findings[@]}"
        [ -n "$executions" ] || { echo "  $target did not run: see $run/$target/log"; status=1; }
        for finding in "${findings[@]}"; do
            echo "  finding: $finding (reproduce: build/fuzz/tests/fuzz/${target}_fuzz $finding)"
            status=1
        done
    done
    return $status
}

# fuzz [SECONDS [TARGET...]]: the given targets, or every one, at once.
fuzz() {
    local seconds=${1:-180}
    [[ $seconds =~ ^[1-9][0-9]*$ ]] || die "fuzz: SECONDS must be a positive number, not '$seconds'"
    local target targets
    fuzz_targets "${@:2}"
    local workers=$((fuzz_workers / ${#targets[@]}))
    [ "$workers" -ge 1 ] || workers=1
    fuzz_build "${targets[@]}"

    local run=$root/build/fuzz/run pids=()
    rm -rf "$run"
    say "fuzzing ${#targets[@]} targets for $seconds s, $workers worker(s) each (logs in $run)"
    for target in "${targets[@]}"; do
        fuzz_start "$run" "$target" "$seconds" "$workers"
        pids+=($!)
    done
    # Interrupted, the fuzzers stop and what they found so far is still merged and reported.
    trap 'kill "${pids[@]}" 2>/dev/null' INT TERM
    wait "${pids[@]}" || true
    trap - INT TERM

    say "merging new coverage into tests/fuzz/corpus"
    for target in "${targets[@]}"; do mkdir -p "$root/tests/fuzz/corpus/$target"; done
    fuzz_report "$run" 1 "${targets[@]}"
}

# Every fuzz target for a few seconds from its saved corpus, $jobs at a time,
# so that a harness that no longer fits the code fails the tests; the corpus is
# left as it is.
fuzz_check() {
    local seconds=5 target targets
    fuzz_targets
    fuzz_build "${targets[@]}"
    local run=$root/build/fuzz/check
    rm -rf "$run"
    say "fuzzing each of ${#targets[@]} targets for $seconds s from its corpus, $jobs at a time (logs in $run)"
    for target in "${targets[@]}"; do
        while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
        fuzz_start "$run" "$target" "$seconds" 0
    done
    wait || true
    fuzz_report "$run" 0 "${targets[@]}"
}

# The native row-kernel benchmark (arguments go to it), the mip chain and its
# steps, then Grayscale.dll through its exports under Wine, which writes
# docs/benchmark.md and the plot, then grayconv end to end: what the chain
# costs (bench/chain_cost.sh; the native grayconv too when it is built).
bench() {
    deps "${packages[@]}" "${bench_packages[@]}"
    say "native benchmark: row kernels, memcpy and OpenCV, single thread"
    cmake --preset native >/dev/null
    cmake --build --preset native -j "$jobs" --target codec_bench
    build/native/bench/codec_bench --benchmark_min_time=0.2 "$@"
    say "native benchmark: grayconv's mip chain per filter, beside memcpy"
    cmake --build --preset native -j "$jobs" --target mips_bench
    build/native/bench/mips_bench --benchmark_min_time=0.2
    say "Grayscale.dll under Wine: writes docs/benchmark.md and docs/benchmark.png"
    cmake --preset win32 >/dev/null
    cmake --build --preset win32 -j "$jobs" --target dll_bench
    # A throwaway prefix, as for the Wine tests; its helpers expect no set -e.
    (
        set +e
        # shellcheck source=tools/wine-env.sh
        . "$root/tools/wine-env.sh"
        wine_env_start || exit 1
        trap wine_env_stop EXIT
        wine "$root/build/win32/dll_bench.exe" "$root/build/win32/Grayscale.dll" \
            "$root/docs/benchmark.md" "$root/build/win32/benchmark.svg"
    ) || die "the DLL benchmark failed"
    convert "$root/build/win32/benchmark.svg" "$root/docs/benchmark.png"
    say "grayconv: what the mip chain adds to a large picture and to a batch, beside nvcompress; peak memory"
    cmake --build --preset win32 -j "$jobs" --target grayconv
    "$root/bench/chain_cost.sh"
    bench_native
}

# The native grayconv's start and a large conversion beside nvcompress and
# ImageMagick, with the Windows build under Wine for comparison.
bench_native() {
    say "native grayconv beside nvcompress and ImageMagick (and the Windows build under Wine)"
    cmake --build --preset native -j "$jobs" --target grayconv
    cmake --build --preset win32 -j "$jobs" --target grayconv
    "$root/bench/native_bench.sh"
}

# The recipes run the native release archive, which ./build.sh package makes
# when dist/ has none.
cluster_test() {
    deps "${packages[@]}" "${cluster_packages[@]}"
    local archive
    archive="$root/dist/grayscale-$(version)-linux-x86_64.tar.gz"
    [ -f "$archive" ] || package >&2
    "$root/tests/cluster/cluster_test.sh" "$archive"
}

case "${1:-}" in
    deps) deps ;;
    bench) shift; bench "$@" ;;
    bench-batch)
        deps
        build_win32 >&2
        shift; exec "$root/bench/batch_bench.sh" "$@"
        ;;
    build) build ;;
    native) build_native_converter ;;
    package) package ;;
    test) run_tests ;;
    demo) shift; demo "$@" ;;
    fuzz) shift; fuzz "$@" ;;
    cluster-test) cluster_test ;;
    *) sed -n '2,17s/^# \{0,1\}//p' "$0"; exit 2 ;;
esac
