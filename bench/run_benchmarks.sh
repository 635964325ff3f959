#!/usr/bin/env bash
# Builds and runs the benchmark programs; figures are ratios measured side by side in one run.
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"
install_missing_packages
configure_and_build -DVELMAR_BUILD_BENCH=ON
"$BUILD_DIR/bench/bench_totp"
"$BUILD_DIR/bench/bench_account_list"
"$BUILD_DIR/bench/bench_account_filter"
"$BUILD_DIR/bench/bench_export"
"$BUILD_DIR/bench/bench_qr_decode"
"$BUILD_DIR/bench/bench_import"
"$BUILD_DIR/bench/bench_store_saver"
"$BUILD_DIR/bench/bench_unlock"
"$BUILD_DIR/bench/bench_startup"
"$BUILD_DIR/bench/bench_window" "$@"
