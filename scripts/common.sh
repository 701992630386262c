# Shared by run.sh and test.sh: install what is missing, then configure and build.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${ADVERDO_BUILD_DIR:-$ROOT/build}"
# A relative folder is taken from where the script was called.
[[ "$BUILD" = /* ]] || BUILD="$PWD/$BUILD"
# Several checkouts building at once on one machine can lower this.
JOBS="${ADVERDO_JOBS:-$(nproc)}"

PACKAGES=(
    build-essential cmake ninja-build ccache pkg-config zlib1g-dev libsqlite3-dev libjpeg62-turbo-dev
    libxcb1-dev libxcb-xtest0-dev
    qtbase5-dev qtbase5-private-dev qtbase5-dev-tools libqt5sql5-sqlite libqt5sql5-mysql libqt5sql5-odbc
    qtwebengine5-dev libqt5websockets5-dev libqt5charts5-dev qtmultimedia5-dev
    libqt5multimedia5-plugins libqt5svg5-dev qttools5-dev qttools5-dev-tools qttranslations5-l10n
    qt5-image-formats-plugins
    libssl3 ca-certificates
)
# pigz: a reference of the backup benchmark; hunspell: the spell check of the German texts.
TEST_PACKAGES=(mariadb-server mariadb-client xvfb xauth sqlite3 unixodbc odbcinst libsqliteodbc pigz
    hunspell hunspell-de-de)

install_missing() {
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
}

build() {
    # Fresh clones in other folders share the compiler cache.
    export CCACHE_BASEDIR="$ROOT"
    export CCACHE_SLOPPINESS="pch_defines,time_macros,include_file_mtime,include_file_ctime"
    export CCACHE_NOHASHDIR=true
    export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
    # Same flags for developers and CI, so both share cache entries.
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DADVERDO_WERROR=ON >/dev/null
    # The widget-free base library and its tests first: a widget in it fails here.
    cmake --build "$BUILD" --parallel "$JOBS" --target basecheck
    cmake --build "$BUILD" --parallel "$JOBS"
}

# Starts the program. Called through sudo, it runs as the user who called sudo: the data stays
# in that user's home, and the built-in browser of the marketplace logins, which refuses to run
# as root, works.
start_program() {
    if [ "$(id -u)" -ne 0 ] || [ -z "${SUDO_USER:-}" ] || [ "$SUDO_USER" = root ]; then
        exec "$@"
    fi
    local uid home runtime name
    uid="$(id -u "$SUDO_USER")"
    home="$(getent passwd "$SUDO_USER" | cut -d: -f6)"
    local vars=("HOME=$home" "USER=$SUDO_USER" "LOGNAME=$SUDO_USER" "PATH=$PATH" "LANG=${LANG:-C.UTF-8}")
    for name in DISPLAY XAUTHORITY WAYLAND_DISPLAY LANGUAGE LC_ALL QT_QPA_PLATFORM; do
        if [ -n "${!name:-}" ]; then vars+=("$name=${!name}"); fi
    done
    runtime="/run/user/$uid"
    if [ -d "$runtime" ]; then
        vars+=("XDG_RUNTIME_DIR=$runtime")
        if [ -S "$runtime/bus" ]; then vars+=("DBUS_SESSION_BUS_ADDRESS=unix:path=$runtime/bus"); fi
    fi
    exec runuser -u "$SUDO_USER" -- env -i "${vars[@]}" "$@"
}
