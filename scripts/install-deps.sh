#!/bin/sh
# Installs the Debian packages the project builds and tests with.
# Idempotent and non-interactive: apt-get update runs only when something is missing.
set -eu

PACKAGES="
build-essential cmake make pkg-config
python3 python3-dev pybind11-dev
libigraph-dev python3-igraph
nlohmann-json3-dev
libwebsocketpp-dev libboost-dev libboost-system-dev libboost-thread-dev
libcjson-dev
python3-pytest python3-websockets python3-numpy python3-hypothesis
python3-lark python3-matplotlib
openmpi-bin libopenmpi-dev python3-mpi4py
googletest libgtest-dev libbenchmark-dev
"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

[ -z "$missing" ] && exit 0

echo "Installing:$missing"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# shellcheck disable=SC2086
$SUDO apt-get install -y -qq --no-install-recommends $missing
