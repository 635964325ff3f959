#!/usr/bin/env bash
# Installs what is missing, builds and starts Velmar.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_missing_packages
configure_and_build
exec "$BUILD_DIR/src/velmar" "$@"
