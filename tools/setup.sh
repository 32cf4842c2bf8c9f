#!/usr/bin/env bash
# Installs the Debian packages the project needs, only those that are missing.
#   tools/setup.sh          packages to build, run and test
#   tools/setup.sh --bench  also the peer libraries that only the benchmarks use
set -euo pipefail

# Build, run and test. One package per line, grouped by purpose; keep each group sorted.
PACKAGES=(
    # toolchain
    build-essential
    ccache
    clang
    clang-format
    clang-tidy
    cmake
    libclang-rt-14-dev
    libomp-dev
    ninja-build
    pkg-config
    # tests
    assimp-utils
    ffmpeg
    gzip
    imagemagick
    libgmock-dev
    libgtest-dev
    libgl1-mesa-dri
    libimage-exiftool-perl
    libxml2-utils
    locales
    microsocks
    openssl
    python3
    tar
    tinyproxy
    xauth
    xvfb
    # window tests: a window manager, input through the X server, the accessibility bus
    at-spi2-core
    dbus
    openbox
    x11-utils
    xdotool
    # Qt 6, and the fonts its windows write with
    fonts-dejavu-core
    libqt6opengl6-dev
    qt6-5compat-dev
    qt6-base-dev
    qt6-base-dev-tools
    qt6-webchannel-dev
    qt6-webengine-dev
    # libraries
    libbenchmark-dev
    libcminpack-dev
    libcurl4-openssl-dev
    libglu1-mesa-dev
    libjpeg62-turbo-dev
    liblapacke-dev
    libopenblas-dev
    libpacparser-dev
    libpng-dev
    libssl-dev
    libsuitesparse-dev
    libtiff-dev
    libxerces-c-dev
    qtkeychain-qt6-dev
    zlib1g-dev
    # the help and web pages open in the desktop's browser through xdg-open
    xdg-utils
    # the local batch program reconstructs photos with it
    colmap
)

# Peers that benchmarks compare against; never linked into the application.
BENCH_PACKAGES=(
    curl
    libassimp-dev
    libboost-dev
    libceres-dev
    libeigen3-dev
    libembree-dev
    libexif-dev
    libnanoflann-dev
    libopencv-dev
    libopenmesh-dev
    libstb-dev
    libturbojpeg0-dev
    libvips-tools
    libxerces-c-samples
    libxml2-dev
    pigz
)

want=("${PACKAGES[@]}")
if [[ "${1:-}" == "--bench" ]]; then
    want+=("${BENCH_PACKAGES[@]}")
fi

# The comma-decimal locale the number tests switch to.
test_locale=de_DE.UTF-8

missing=()
for p in "${want[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
    sudo_cmd=(sudo)
fi

if ((${#missing[@]} > 0)); then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    "${sudo_cmd[@]}" apt-get update -qq
    "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

if ! locale -a 2>/dev/null | grep -qix "${test_locale/UTF-8/utf8}"; then
    echo "Generating the locale $test_locale"
    "${sudo_cmd[@]}" localedef -i "${test_locale%%.*}" -f UTF-8 "$test_locale"
fi
