#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang into build-fuzz/ and runs each for SECONDS (default 60)
# on a working copy of its seed corpus there, so the repository is never written. Crash, timeout and
# out-of-memory inputs land in build-fuzz/findings/<target>/. Exits non-zero when any target found one.
# VELMAR_JOBS sets the build's parallel jobs (default: all processors); VELMAR_FUZZ_ARGS adds libFuzzer options.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
BUILD_DIR=${VELMAR_FUZZ_BUILD_DIR:-$ROOT/build-fuzz}
JOBS=${VELMAR_JOBS:-$(nproc)}
SECONDS_PER_TARGET=${1:-60}
FUZZ_DIR=$ROOT/tests/fuzz
TARGETS=(fuzz_base32_totp fuzz_store_read fuzz_backup_writers fuzz_link_prefill fuzz_key_uri fuzz_aegis_export
    fuzz_ente_export fuzz_app_exports fuzz_twofas_export)
declare -A DICTIONARIES=([fuzz_store_read]=json.dict [fuzz_backup_writers]=json.dict [fuzz_link_prefill]=json.dict
    [fuzz_aegis_export]=json.dict [fuzz_ente_export]=json.dict [fuzz_app_exports]=json.dict
    [fuzz_twofas_export]=json.dict)
# Room for inputs past libFuzzer's default 4 KB, which deep nesting and long runs of specials need; the length
# still grows from the seeds' size as the run goes on.
declare -A MAX_LENGTHS=([fuzz_store_read]=65536 [fuzz_backup_writers]=65536 [fuzz_link_prefill]=65536
    [fuzz_aegis_export]=65536 [fuzz_ente_export]=65536 [fuzz_app_exports]=65536 [fuzz_twofas_export]=65536)

if ! [[ $SECONDS_PER_TARGET =~ ^[0-9]+$ ]] || [ "$SECONDS_PER_TARGET" -lt 1 ]; then
    echo "usage: $0 [SECONDS]   (seconds per target, default 60)" >&2
    exit 2
fi

PACKAGES+=(clang libclang-rt-dev)
install_missing_packages

CC=clang CXX=clang++ cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELMAR_FUZZ=ON -DVELMAR_BUILD_TESTS=OFF -DVELMAR_BUILD_BENCH=OFF
cmake --build "$BUILD_DIR" --parallel "$JOBS" --target velmar_fuzzers

# The leak check at the end of each input uses the same suppressions as the sanitized tests.
export LSAN_OPTIONS="suppressions=$ROOT/tests/sanitizers/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"

failed=()
for target in "${TARGETS[@]}"; do
    corpus=$BUILD_DIR/corpus/$target
    findings=$BUILD_DIR/findings/$target
    log=$BUILD_DIR/findings/$target.log
    rm -rf "$findings"
    mkdir -p "$corpus" "$findings"
    cp -R "$FUZZ_DIR/corpus/$target/." "$corpus/"
    options=(-max_total_time="$SECONDS_PER_TARGET" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
             -artifact_prefix="$findings/")
    if [ -n "${DICTIONARIES[$target]:-}" ]; then
        options+=(-dict="$FUZZ_DIR/${DICTIONARIES[$target]}")
    fi
    if [ -n "${MAX_LENGTHS[$target]:-}" ]; then
        options+=(-max_len="${MAX_LENGTHS[$target]}")
    fi
    echo "== $target: ${SECONDS_PER_TARGET}s, corpus $corpus"
    set +e
    (cd "$findings" && "$BUILD_DIR/tests/fuzz/$target" "${options[@]}" ${VELMAR_FUZZ_ARGS:-} "$corpus") > "$log" 2>&1
    status=$?
    set -e
    grep -E '^#[0-9]+[[:space:]]+DONE|^stat::(number_of_executed_units|new_units_added|peak_rss_mb)|ERROR|FUZZ_CHECK|SUMMARY|Test unit written' "$log" || true
    if [ $status -ne 0 ] || compgen -G "$findings/*-*" > /dev/null; then
        failed+=("$target")
        echo "== $target FOUND A PROBLEM (exit $status); input and log in $findings/ and $log"
    else
        echo "== $target: nothing found"
    fi
done

if [ ${#failed[@]} -ne 0 ]; then
    echo "Targets with findings: ${failed[*]}" >&2
    exit 1
fi
echo "No target found a problem in ${SECONDS_PER_TARGET}s each."
