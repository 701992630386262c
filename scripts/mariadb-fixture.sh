# A throw-away MariaDB server for the network-edition tests: own data folder,
# loopback only, never the system service. Sets the ADVERDO_TEST_MYSQL_* variables.
start_mariadb() {
    MARIADB_DIR="$(mktemp -d /tmp/adverdo-mariadb.XXXXXX)"
    local run_as=()
    [ "$(id -u)" -eq 0 ] && run_as=(--user=root)
    # Temporary tables in a folder of its own: servers installed side by side in /tmp
    # remove each other's.
    mkdir -p "$MARIADB_DIR/tmp"
    mariadb-install-db --no-defaults --datadir="$MARIADB_DIR/data" --tmpdir="$MARIADB_DIR/tmp" "${run_as[@]}" \
        --auth-root-authentication-method=socket --skip-test-db >"$MARIADB_DIR/install.log" 2>&1 \
        || { cat "$MARIADB_DIR/install.log"; return 1; }
    local port
    for attempt in 1 2 3 4 5; do
        port=$((20000 + RANDOM % 20000))
        mariadbd --no-defaults --datadir="$MARIADB_DIR/data" --tmpdir="$MARIADB_DIR/tmp" "${run_as[@]}" \
            --socket="$MARIADB_DIR/mysqld.sock" --pid-file="$MARIADB_DIR/mysqld.pid" \
            --bind-address=127.0.0.1 --port="$port" --skip-name-resolve \
            --character-set-server=utf8mb4 --collation-server=utf8mb4_unicode_ci \
            --innodb-buffer-pool-size=64M --innodb-flush-log-at-trx-commit=2 \
            --log-error="$MARIADB_DIR/error.log" &
        MARIADB_PID=$!
        for _ in $(seq 1 60); do
            if mariadb-admin --no-defaults --socket="$MARIADB_DIR/mysqld.sock" -uroot ping >/dev/null 2>&1; then
                break 2
            fi
            kill -0 "$MARIADB_PID" 2>/dev/null || break
            sleep 0.5
        done
        kill "$MARIADB_PID" 2>/dev/null || true
        wait "$MARIADB_PID" 2>/dev/null || true
        MARIADB_PID=""
    done
    if [ -z "${MARIADB_PID:-}" ]; then
        echo "MariaDB test server did not start:"; cat "$MARIADB_DIR/error.log"; return 1
    fi
    local password="test$RANDOM$RANDOM"
    mariadb --no-defaults --socket="$MARIADB_DIR/mysqld.sock" -uroot <<SQL
CREATE DATABASE adverdo_test CHARACTER SET utf8mb4;
CREATE USER 'adverdo'@'127.0.0.1' IDENTIFIED BY '$password';
GRANT ALL PRIVILEGES ON *.* TO 'adverdo'@'127.0.0.1' WITH GRANT OPTION;
SQL
    export ADVERDO_TEST_MYSQL_HOST=127.0.0.1 ADVERDO_TEST_MYSQL_PORT="$port" \
        ADVERDO_TEST_MYSQL_USER=adverdo ADVERDO_TEST_MYSQL_PASSWORD="$password" \
        ADVERDO_TEST_MYSQL_DATABASE=adverdo_test
    echo "MariaDB test server on 127.0.0.1:$port"
}

stop_mariadb() {
    if [ -n "${MARIADB_PID:-}" ]; then
        kill "$MARIADB_PID" 2>/dev/null || true
        wait "$MARIADB_PID" 2>/dev/null || true
    fi
    [ -n "${MARIADB_DIR:-}" ] && rm -rf "$MARIADB_DIR"
    return 0
}
