#!/usr/bin/env bash
# Installs what is missing, builds, and starts Adverdo.
source "$(dirname "$0")/common.sh"
install_missing "${PACKAGES[@]}"
build
start_program "$BUILD/adverdo" "$@"
