#!/usr/bin/env bash
# Installs what is missing, builds, starts a private MariaDB server on loopback and runs every test.
source "$(dirname "$0")/common.sh"
install_missing "${PACKAGES[@]}" "${TEST_PACKAGES[@]}"
build
source "$ROOT/scripts/mariadb-fixture.sh"
start_mariadb
trap stop_mariadb EXIT
cd "$BUILD"
ctest --output-on-failure --parallel "$JOBS" --timeout 600 "$@"
