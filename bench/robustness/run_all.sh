#!/usr/bin/env bash
# The store's robustness checks in one go: kill -9 during saves and during velmar encrypt, decrypt and
# change-password, the save latency beside the earlier way of saving, and the app on hostile store files. Takes
# over an hour with the defaults; KILLS (default 2000) sets the kills per store size, a quarter of it the kills
# during the store commands. Builds what it needs in build/ (or VELMAR_BUILD_DIR). Exits 1 when a check failed.
set -uo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
BUILD_DIR=${VELMAR_BUILD_DIR:-$ROOT/build}
KILLS=${1:-2000}

if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
    cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DVELMAR_BUILD_BENCH=ON || exit 2
fi
cmake --build "$BUILD_DIR" --target store_kill_driver store_crypto_check bench_save_latency velmar --parallel 2 \
    >/dev/null || {
    echo "FAIL: the robustness programs do not build" >&2
    exit 2
}

failed=()
echo "=== kill -9 during saves"
"$HERE/kill_loop.sh" "$KILLS" || failed+=(kill_loop)
echo
echo "=== kill -9 during encrypt, decrypt and change-password"
"$HERE/kill_crypto_loop.sh" "$((KILLS / 4))" || failed+=(kill_crypto_loop)
echo
echo "=== save latency"
"$BUILD_DIR/bench/bench_save_latency" || failed+=(bench_save_latency)
echo
echo "=== hostile store files"
"$HERE/hostile_files.sh" || failed+=(hostile_files)
echo
if [ ${#failed[@]} -gt 0 ]; then
    echo "FAIL: ${failed[*]}" >&2
    exit 1
fi
echo "PASS: every robustness check"
