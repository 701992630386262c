#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (ASan/UBSan) in their own build folder and
# runs each for a bounded time, a few at once. Not part of CI.
#   scripts/fuzz.sh                      every target, 600 s each, 2 at a time
#   scripts/fuzz.sh fuzz_quoka fuzz_exif only these
# FUZZ_SECONDS, FUZZ_PARALLEL and ADVERDO_JOBS (compile jobs) change the defaults. Leaks are not
# looked for: that needs a full stack unwound at every allocation, which slows a target about
# five times. FUZZ_LEAKS=1 looks for them (with Qt's own leaks suppressed). Each run starts
# from a copy of fuzz/corpus/<target without "fuzz_"> (seeded from the tests' fixtures) in build-fuzz/corpus,
# logs to build-fuzz/logs/<target>.log and leaves any crashing input in build-fuzz/crashes.
source "$(dirname "$0")/common.sh"
FUZZ_BUILD="${ADVERDO_FUZZ_BUILD_DIR:-$ROOT/build-fuzz}"
SECONDS_EACH="${FUZZ_SECONDS:-600}"
PARALLEL="${FUZZ_PARALLEL:-2}"

install_missing "${PACKAGES[@]}" clang libclang-rt-14-dev eatmydata

if [ $# -gt 0 ]; then
    TARGETS=("$@")
else
    TARGETS=()
    for source in "$ROOT"/fuzz/fuzz_*.cpp; do TARGETS+=("$(basename "$source" .cpp)"); done
fi

export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=true
CC=clang CXX=clang++ cmake -S "$ROOT" -B "$FUZZ_BUILD" -G Ninja -DADVERDO_FUZZ=ON >/dev/null
cmake --build "$FUZZ_BUILD" --parallel "$JOBS" --target "${TARGETS[@]}"

mkdir -p "$FUZZ_BUILD/logs" "$FUZZ_BUILD/crashes" "$FUZZ_BUILD/corpus"
run_one() {
    local target="$1" corpus="$FUZZ_BUILD/corpus/$1"
    mkdir -p "$corpus"
    local seeds="$ROOT/fuzz/corpus/${target#fuzz_}"
    if [ -d "$seeds" ]; then cp -n "$seeds"/* "$corpus"/ 2>/dev/null || true; fi
    # The targets run Qt without a display. Qt's frames have no frame pointers: for the leak
    # check, stacks are unwound in full, or the suppressions of Qt's own leaks would not match them.
    local asan="detect_leaks=0" leaks=0
    if [ "${FUZZ_LEAKS:-0}" = 1 ]; then asan="fast_unwind_on_malloc=0" leaks=1; fi
    # The readers sync what they write (session cookies, the database, page dumps) to the
    # disk, which would take most of many an input: eatmydata makes those syncs return at once.
    QT_QPA_PLATFORM=offscreen ASAN_OPTIONS="$asan" LSAN_OPTIONS="suppressions=$ROOT/fuzz/lsan.supp" \
        eatmydata "$FUZZ_BUILD/fuzz/$target" -detect_leaks="$leaks" -max_total_time="$SECONDS_EACH" -timeout=25 \
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$FUZZ_BUILD/crashes/$target-" "$corpus" \
        >"$FUZZ_BUILD/logs/$target.log" 2>&1
    echo "$target exit $?"
}

for target in "${TARGETS[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$PARALLEL" ]; do wait -n || true; done
    run_one "$target" &
done
wait

printf '%-28s %12s %8s %16s  %s\n' target runs runs/s coverage findings
for target in "${TARGETS[@]}"; do
    log="$FUZZ_BUILD/logs/$target.log"
    runs="$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | tail -1 | awk '{print $2}')"
    speed="$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$log" | tail -1 | awk '{print $2}')"
    # Coverage once the seeds are read, and at the end.
    start="$(grep -o 'INITED cov: [0-9]*' "$log" | head -1 | awk '{print $3}')"
    end="$(grep -o ' cov: [0-9]*' "$log" | tail -1 | awk '{print $2}')"
    findings="$(ls "$FUZZ_BUILD/crashes" | grep -c "^$target-" || true)"
    printf '%-28s %12s %8s %16s  %s\n' "$target" "${runs:-?}" "${speed:-?}" "${start:-?} -> ${end:-?}" "$findings"
done
