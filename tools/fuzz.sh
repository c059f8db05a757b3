#!/bin/sh
# Builds the libFuzzer targets of fuzz/ with clang in their own build folder
# and runs each one. Every target first runs each input of its seed corpus
# (fuzz/corpus/<target>/, where inputs that once crashed are kept) and then
# fuzzes for FUZZ_SECONDS (default 60) from a working corpus in the build
# folder. New crashes are written to $FUZZ_BUILD_DIR/crashes/<target>/.
#   FUZZ_SECONDS   seconds of fuzzing per target (0: seeds only)
#   FUZZ_TARGETS   targets to run (default: all), e.g. "twtx two_column"
#   FUZZ_JOBS      parallel compile jobs and targets run side by side
#                  (default: JOBS, else the number of cores)
#   FUZZ_BUILD_DIR build folder (default build-fuzz)
#   FUZZ_MAX_LEN   longest input tried (default 4096)
set -eu
cd "$(dirname "$0")/.."

FUZZ_SECONDS=${FUZZ_SECONDS:-60}
FUZZ_BUILD_DIR=${FUZZ_BUILD_DIR:-build-fuzz}
FUZZ_MAX_LEN=${FUZZ_MAX_LEN:-4096}
FUZZ_JOBS=${FUZZ_JOBS:-${JOBS:-$(nproc 2>/dev/null || echo 2)}}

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
    # Optimised as libFuzzer expects, with line tables for the stacks of a
    # finding; only the layers below the application.
    # shellcheck disable=SC2086
    CC=clang CXX=clang++ cmake -S . -B "$FUZZ_BUILD_DIR" $GENERATOR -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only" \
        -DVELMORA_FUZZ=ON -DVELMORA_APP=OFF -DVELMORA_BENCH=OFF >/dev/null
fi
cmake --build "$FUZZ_BUILD_DIR" -j "$FUZZ_JOBS" --target fuzz_targets

if [ -z "${FUZZ_TARGETS:-}" ]; then
    FUZZ_TARGETS=$(ls fuzz/corpus)
fi

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# One target: its seeds, then FUZZ_SECONDS of fuzzing, with its output in its
# own log and its report lines in its own summary (printed in order at the
# end, as targets run side by side). Exit status 1 on a finding.
run_target() {
    t=$1
    bin="$FUZZ_BUILD_DIR/fuzz/fuzz_$t"
    seeds="fuzz/corpus/$t"
    work="$FUZZ_BUILD_DIR/corpus/$t"
    crashes="$FUZZ_BUILD_DIR/crashes/$t"
    log="$FUZZ_BUILD_DIR/fuzz_$t.log"
    mkdir -p "$work" "$crashes"
    if ! "$bin" -runs=0 "$seeds" >"$log" 2>&1; then
        echo "== fuzz_$t: seed corpus FAILED"
        tail -n 40 "$log"
        return 1
    fi
    if [ "$FUZZ_SECONDS" -eq 0 ]; then
        echo "== fuzz_$t: seed corpus"
        return 0
    fi
    if ! "$bin" -max_total_time="$FUZZ_SECONDS" -max_len="$FUZZ_MAX_LEN" -timeout=10 -rss_limit_mb=4096 \
        -print_final_stats=1 -artifact_prefix="$crashes/" "$work" "$seeds" >>"$log" 2>&1; then
        echo "== fuzz_$t: seed corpus, $FUZZ_SECONDS s FAILED"
        tail -n 40 "$log"
        return 1
    fi
    echo "== fuzz_$t: seed corpus, $FUZZ_SECONDS s"
    grep -E "stat::number_of_executed_units|stat::new_units_added" "$log" | tail -n 2 | sed "s/^/   /"
}

# FUZZ_JOBS targets at a time.
rm -f "$FUZZ_BUILD_DIR"/fuzz_*.failed
echo "fuzz: $(echo $FUZZ_TARGETS | wc -w) targets, $FUZZ_JOBS at a time, $FUZZ_SECONDS s each after the seeds"
running=0
for t in $FUZZ_TARGETS; do
    if [ "$running" -ge "$FUZZ_JOBS" ]; then
        wait
        running=0
    fi
    (if run_target "$t" >"$FUZZ_BUILD_DIR/fuzz_$t.summary" 2>&1; then :; else echo failed >"$FUZZ_BUILD_DIR/fuzz_$t.failed"; fi) &
    running=$((running + 1))
done
wait

failed=""
for t in $FUZZ_TARGETS; do
    cat "$FUZZ_BUILD_DIR/fuzz_$t.summary"
    rm -f "$FUZZ_BUILD_DIR/fuzz_$t.summary"
    if [ -f "$FUZZ_BUILD_DIR/fuzz_$t.failed" ]; then
        failed="$failed $t"
        rm -f "$FUZZ_BUILD_DIR/fuzz_$t.failed"
    fi
done

if [ -n "$failed" ]; then
    echo "fuzz: crashes or failures in:$failed (inputs in $FUZZ_BUILD_DIR/crashes/)" >&2
    exit 1
fi
echo "fuzz: every target ran without a finding"
