#!/usr/bin/env bash
# Installs what is missing, builds and runs every test headless.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_missing_packages
configure_and_build -DVELMAR_BUILD_TESTS=ON
export QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software
ctest --test-dir "$BUILD_DIR" --output-on-failure --parallel "$(nproc)" "$@"
