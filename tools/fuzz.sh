#!/bin/sh
# Builds the libFuzzer targets of fuzz/ with clang in their own build folder
# and runs each one. Every target first runs each input of its seed corpus
# (fuzz/corpus/<target>/, where inputs that once crashed are kept) and then
# fuzzes for FUZZ_SECONDS (default 60) from a working corpus in the build
# folder. New crashes are written to $FUZZ_BUILD_DIR/crashes/<target>/.
#   FUZZ_SECONDS   seconds of fuzzing per target (0: seeds only)
#   FUZZ_TARGETS   targets to run (default: all), e.g. "twtx two_column"
#   FUZZ_BUILD_DIR build folder (default build-fuzz)
#   FUZZ_MAX_LEN   longest input tried (default 4096)
set -eu
cd "$(dirname "$0")/.."

FUZZ_SECONDS=${FUZZ_SECONDS:-60}
FUZZ_BUILD_DIR=${FUZZ_BUILD_DIR:-build-fuzz}
FUZZ_MAX_LEN=${FUZZ_MAX_LEN:-4096}
JOBS=${JOBS:-3}

if ! command -v clang++ >/dev/null 2>&1 || ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
    echo "fuzz: installing clang and its libFuzzer runtime"
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -q
    $SUDO apt-get install -y -q --no-install-recommends clang libclang-rt-dev
fi

if [ ! -f "$FUZZ_BUILD_DIR/CMakeCache.txt" ]; then
    GENERATOR=""
    command -v ninja >/dev/null 2>&1 && GENERATOR="-G Ninja"
    # shellcheck disable=SC2086
    CC=clang CXX=clang++ cmake -S . -B "$FUZZ_BUILD_DIR" $GENERATOR -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DVELMORA_FUZZ=ON -DVELMORA_BENCH=OFF
fi
cmake --build "$FUZZ_BUILD_DIR" -j "$JOBS" --target fuzz_targets

if [ -z "${FUZZ_TARGETS:-}" ]; then
    FUZZ_TARGETS=$(ls fuzz/corpus)
fi

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
failed=""
for t in $FUZZ_TARGETS; do
    bin="$FUZZ_BUILD_DIR/fuzz/fuzz_$t"
    seeds="fuzz/corpus/$t"
    work="$FUZZ_BUILD_DIR/corpus/$t"
    crashes="$FUZZ_BUILD_DIR/crashes/$t"
    mkdir -p "$work" "$crashes"
    echo "== fuzz_$t: seed corpus"
    if ! "$bin" -runs=0 "$seeds" >"$FUZZ_BUILD_DIR/fuzz_$t.log" 2>&1; then
        tail -n 40 "$FUZZ_BUILD_DIR/fuzz_$t.log"
        failed="$failed $t"
        continue
    fi
    [ "$FUZZ_SECONDS" -gt 0 ] || continue
    echo "== fuzz_$t: $FUZZ_SECONDS s"
    if ! "$bin" -max_total_time="$FUZZ_SECONDS" -max_len="$FUZZ_MAX_LEN" -timeout=10 -rss_limit_mb=4096 \
        -print_final_stats=1 -artifact_prefix="$crashes/" "$work" "$seeds" >>"$FUZZ_BUILD_DIR/fuzz_$t.log" 2>&1; then
        tail -n 40 "$FUZZ_BUILD_DIR/fuzz_$t.log"
        failed="$failed $t"
        continue
    fi
    grep -E "stat::number_of_executed_units|stat::new_units_added" "$FUZZ_BUILD_DIR/fuzz_$t.log" | tail -n 2 |
        sed "s/^/   /"
done

if [ -n "$failed" ]; then
    echo "fuzz: crashes or failures in:$failed (inputs in $FUZZ_BUILD_DIR/crashes/)" >&2
    exit 1
fi
echo "fuzz: every target ran without a finding"
