#!/usr/bin/env bash
# Installs what is missing, builds everything (core, layer, app, tests) with AddressSanitizer and
# UndefinedBehaviorSanitizer into build-sanitize/ and runs every test there headless. Extra arguments go to
# ctest (e.g. -R tst_store). VELMAR_JOBS sets the build's parallel jobs (default: all processors).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
BUILD_DIR=${VELMAR_SANITIZE_BUILD_DIR:-$ROOT/build-sanitize}
JOBS=${VELMAR_JOBS:-$(nproc)}

install_missing_packages
# RelWithDebInfo: the sanitizers' reports name file and line.
cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELMAR_SANITIZE=ON -DVELMAR_BUILD_TESTS=ON -DVELMAR_BUILD_BENCH=OFF
cmake --build "$BUILD_DIR" --parallel "$JOBS"

# Inherited by every test and by the app the tests start (they hand their own environment on).
# fast_unwind_on_malloc=0: Debian's Qt has no frame pointers, so only the slow unwinder sees the Qt frames the
# leak suppressions name; 16 frames reach them and keep the UI tests within their time limit.
export ASAN_OPTIONS="detect_leaks=1:fast_unwind_on_malloc=0:malloc_context_size=16:check_initialization_order=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export LSAN_OPTIONS="suppressions=$ROOT/tests/sanitizers/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
export QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software
ctest --test-dir "$BUILD_DIR" --output-on-failure --parallel "$JOBS" "$@"
