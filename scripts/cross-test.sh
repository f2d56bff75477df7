#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Velmora developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the core, velmora-cli and the core tests for another processor or
# system and runs the tests there under emulation; exits non-zero on any
# failure.
#
#   bash scripts/cross-test.sh aarch64
#   bash scripts/cross-test.sh windows
#   bash scripts/cross-test.sh windows-window
#
# aarch64: Debian's cross compiler, the arm64 packages of Highway and of the
# picture libraries (libspng, libjpeg-turbo, zlib, libwebp, libtiff, libheif
# with libde265, x265, dav1d and libaom, giflib, libjxl with Brotli and
# Little CMS) unpacked under build-aarch64/prefix/, GoogleTest built from
# /usr/src/googletest with the cross compiler, everything run under
# qemu-aarch64.
#
# windows: 64-bit Windows with mingw-w64, everything linked statically;
# zlib, libspng, libjpeg-turbo, libwebp and libtiff built from Debian's
# source packages of the installed versions and GoogleTest from
# /usr/src/googletest into build-windows/prefix/, the libraries of
# windows-picture-libs taken from their folder (built first if it is not
# there yet); the tests run under wine.
#
# windows-picture-libs: Highway, libheif with libde265 and x265 (HEIC) and
# dav1d and libaom (AVIF), giflib, and libjxl with Brotli and Little CMS,
# static, built from Debian's source packages of the installed versions into
# a folder kept between runs (/var/cache/velmora, or VELMORA_QT_CACHE).
#
# windows-qt: Qt for Windows (Widgets), built from Debian's source into a
# folder kept between runs (/var/cache/velmora, or VELMORA_QT_CACHE).
#
# windows-window: after windows, in its build; velmora.exe and the window
# tests against that Qt (built first if it is not there yet), run under wine
# on a virtual X screen, and a screenshot of velmora.exe measured against the
# Linux window's (build/velmora, when it has been built).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
root="$VELMORA_ROOT"
target="${1-}"

cross_aarch64() {
    local build="$root/build-aarch64"
    local prefix="$build/prefix"
    velmora_install_missing "${VELMORA_AARCH64_PACKAGES[@]}"

    # The libraries for arm64: the packages' files unpacked under the
    # prefix, not installed, so the machine's own packages stay as they are.
    # The list is written last, so a new list unpacks them again.
    local packages=(libhwy-dev libhwy1 libspng-dev libspng0 libjpeg62-turbo-dev libjpeg62-turbo zlib1g-dev zlib1g)
    # libwebp, with the demuxer and muxer that read and write its chunks.
    packages+=(libwebp-dev libwebp7 libwebpdemux2 libwebpmux3)
    # libtiff, the libraries libtiff6 needs, and the package descriptions its
    # own description requires.
    packages+=(libtiff-dev libtiff6 libdeflate-dev libdeflate0 libjbig0 liblerc4 liblzma-dev liblzma5
        libzstd-dev libzstd1)
    # libheif with the decoders and encoders it links (x265 needs libnuma),
    # and the package descriptions its own description requires.
    packages+=(libheif-dev libheif1 libde265-dev libde265-0 libx265-dev libx265-199 libnuma1
        libdav1d-dev libdav1d6 libaom-dev libaom3)
    # giflib; libjxl with the libraries it needs and their descriptions.
    packages+=(libgif-dev libgif7 libjxl-dev libjxl0.7 libbrotli-dev libbrotli1 liblcms2-dev liblcms2-2)
    local unpacked="${packages[*]}, /lib merged into /usr/lib"
    if [ "$(cat "$prefix/packages" 2>/dev/null)" != "$unpacked" ]; then
        if ! dpkg --print-foreign-architectures | grep -qx arm64; then
            "${VELMORA_SUDO[@]}" dpkg --add-architecture arm64
            "${VELMORA_SUDO[@]}" apt-get update
        fi
        local debs="$build/debs"
        rm -rf "$debs" "$prefix"
        mkdir -p "$debs" "$prefix"
        (cd "$debs" && apt-get download "${packages[@]/%/:arm64}")
        local deb
        for deb in "$debs"/*.deb; do
            dpkg-deb -x "$deb" "$prefix"
        done
        # Some libraries (zlib) lie under /lib, and their development links
        # name them absolutely: both brought under usr/, as on a merged /usr.
        if [ -d "$prefix/lib" ]; then
            cp -a "$prefix/lib/." "$prefix/usr/lib/"
            rm -rf "$prefix/lib"
        fi
        local link
        find "$prefix" -type l -lname '/*' | while read -r link; do
            ln -sfn "$(basename "$(readlink "$link")")" "$link"
        done
        echo "$unpacked" > "$prefix/packages"
    fi

    local toolchain="$root/cmake/aarch64-linux-gnu.cmake"
    if [ ! -f "$prefix/usr/lib/cmake/GTest/GTestConfig.cmake" ]; then
        cmake -S /usr/src/googletest -B "$build/googletest" -G Ninja -DCMAKE_BUILD_TYPE=Release \
            -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$prefix/usr" \
            -DCMAKE_INSTALL_LIBDIR=lib -DBUILD_GMOCK=OFF
        cmake --build "$build/googletest" --parallel "$(nproc)"
        cmake --install "$build/googletest"
    fi

    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DVELMORA_AARCH64_PREFIX="$prefix/usr" \
        -DVELMORA_WINDOW=OFF -DVELMORA_BENCH=OFF -DVELMORA_TESTS=ON
    cmake --build "$build" --parallel "$(nproc)"
    ctest --test-dir "$build" --output-on-failure --timeout 900
    same_output "$build/velmora-cli" qemu-aarch64 -L /usr/aarch64-linux-gnu \
        -E LD_LIBRARY_PATH="$prefix/usr/lib/aarch64-linux-gnu"
}

# The lossless results of the tool built here compared, byte for byte, with
# those of this machine's own build, where that is there (the test command
# makes it first): same-output.sh TOOL EMULATOR...
same_output() {
    local cross="$1"
    shift
    if [ -x "$root/build/velmora-cli" ]; then
        bash "$root/scripts/same-output.sh" "$root/build/velmora-cli" "$cross" "$@"
    else
        echo "No build/velmora-cli for this machine: lossless output not compared."
    fi
}

# The source of the package that built the installed binary package
# (Highway's with Debian's patches, which add its CMake package), fetched
# from Debian's source archive and unpacked as folder/source.
fetch_source() {
    local binary="$1" folder="$2"
    local apt="$folder/apt"
    rm -rf "$folder"
    mkdir -p "$apt/parts" "$apt/lists/partial" "$apt/cache"
    # A private list of sources, so the machine's own stays as it is.
    printf '%s\n' "Types: deb-src" "URIs: http://deb.debian.org/debian" "Suites: bookworm bookworm-updates" \
        "Components: main" "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" "" \
        "Types: deb-src" "URIs: http://deb.debian.org/debian-security" "Suites: bookworm-security" \
        "Components: main" "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" \
        > "$apt/parts/debian-sources.sources"
    local options=(-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$apt/parts"
        -o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt/cache")
    apt-get "${options[@]}" update
    # The very version whose headers the machine has.
    local name version
    name="$(dpkg-query -W -f='${source:Package}' "$binary")"
    version="$(dpkg-query -W -f='${source:Version}' "$binary")"
    # A security update's source may be missing from the mirror; the release
    # it patches, or the stable release's own update of it, has the same
    # interface.
    (cd "$folder" && { apt-get "${options[@]}" source --download-only "$name=$version" \
        || apt-get "${options[@]}" source --download-only "$name=${version%+deb*}" \
        || apt-get "${options[@]}" source --download-only "$name/bookworm"; })
    dpkg-source --no-check -x "$folder"/"$name"_*.dsc "$folder/source"
}

# Qt for Windows: Core, Gui, Widgets, the windows platform plugin and Test,
# static and release, built from Debian's source of the installed Qt with
# the installed Qt's own tools (moc, rcc, uic). The build is long, so it is
# kept outside the clone in a folder named by Qt's version, the compiler's
# version and the options, and reused whenever that folder is complete.
# Its path is left in windows_qt. A static Qt is not relocatable: it stays
# at the prefix it was configured with.
windows_qt_options=(
    -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF
    -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_SYSTEM_PROCESSOR=x86_64
    -DCMAKE_C_COMPILER=x86_64-w64-mingw32-gcc-posix -DCMAKE_CXX_COMPILER=x86_64-w64-mingw32-g++-posix
    -DCMAKE_RC_COMPILER=x86_64-w64-mingw32-windres -DCMAKE_FIND_ROOT_PATH=/usr/x86_64-w64-mingw32
    -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY
    -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=ONLY
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
    # Only what the window and its tests use.
    -DFEATURE_network=OFF -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF
    -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_vulkan=OFF
    # Painting through GDI and the raster engine: with OpenGL off its
    # run-time choice (dynamicgl) goes too, and with Direct2D off the
    # DirectWrite font database, which needs it, is left out.
    -DINPUT_opengl=no -DFEATURE_direct2d=OFF -DFEATURE_directwrite3=OFF
    # Debian's source has no Wintab headers for tablet events.
    -DFEATURE_tabletevent=OFF
    -DFEATURE_icu=OFF -DFEATURE_glib=OFF -DFEATURE_freetype=OFF -DFEATURE_zstd=OFF -DFEATURE_jpeg=OFF
    # Qt's own copies of the libraries it needs, built in.
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF
    -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_doubleconversion=OFF
    # Optimised for size, as a toolkit under one window is best served: a
    # smaller program, and a build that takes less time than at -O3.
    -DFEATURE_optimize_size=ON
    # Nor what the window never shows: the picture formats are Velmora's
    # own, and none of these widgets, documents or services is used.
    -DFEATURE_gif=OFF -DFEATURE_ico=OFF -DFEATURE_pdf=OFF -DFEATURE_textodfwriter=OFF
    -DFEATURE_textmarkdownreader=OFF -DFEATURE_textmarkdownwriter=OFF
    -DFEATURE_graphicsview=OFF -DFEATURE_mdiarea=OFF -DFEATURE_calendarwidget=OFF -DFEATURE_wizard=OFF
    -DFEATURE_dial=OFF -DFEATURE_lcdnumber=OFF -DFEATURE_fontcombobox=OFF -DFEATURE_keysequenceedit=OFF
    -DFEATURE_syntaxhighlighter=OFF -DFEATURE_datawidgetmapper=OFF -DFEATURE_splashscreen=OFF
    -DFEATURE_undocommand=OFF -DFEATURE_undostack=OFF -DFEATURE_undogroup=OFF -DFEATURE_undoview=OFF
    -DFEATURE_systemtrayicon=OFF -DFEATURE_sessionmanager=OFF
)

windows_qt_build() {
    local version compiler hash
    version="$(dpkg-query -W -f='${source:Version}' qt6-base-dev)"
    compiler="$(x86_64-w64-mingw32-g++-posix -dumpfullversion)"
    hash="$(printf '%s\n' "${windows_qt_options[@]}" | sha256sum | cut -c1-12)"
    windows_qt="${VELMORA_QT_CACHE:-/var/cache/velmora}/qt-${version}-mingw-gcc-${compiler}-${hash}"
    if [ -f "$windows_qt/complete" ]; then
        echo "Qt for Windows: $windows_qt"
        return
    fi
    local work="$windows_qt.build" started
    started="$(date +%s)"
    rm -rf "$windows_qt" "$work"
    mkdir -p "$work"
    fetch_source qt6-base-dev "$work/source"
    cmake -S "$work/source/source" -B "$work/build" "${windows_qt_options[@]}" -DCMAKE_INSTALL_PREFIX="$windows_qt"
    # Niced and on two processors at most: it is long, and the machine is
    # usually shared.
    nice -n 10 cmake --build "$work/build" --parallel "$(( $(nproc) < 2 ? $(nproc) : 2 ))"
    cmake --install "$work/build"
    rm -rf "$work"
    # Written last: a folder without it is an interrupted build.
    date -u > "$windows_qt/complete"
    echo "Qt for Windows built in $(( ($(date +%s) - started) / 60 )) min $(( ($(date +%s) - started) % 60 )) s: $windows_qt"
}

# The libraries of the newer formats for Windows, static and release, built
# from Debian's source packages of the installed versions: libheif with
# libde265 to decode HEIC and x265 to encode it (8, 10 and 12 bits in one
# library, as Debian builds it), dav1d to decode AVIF and libaom to encode
# it; giflib; libjxl with its thread pool, Brotli and Little CMS. Highway,
# which libjxl needs, is built here too and serves Velmora's own kernels as
# well. They take long to build (x265 and libaom most), so like Qt they are
# kept outside the clone, in a folder named by the compiler's version and a
# hash of every source version and of the options, and reused whenever that
# folder is complete. Its path is left in windows_picture_libs.
windows_picture_libs_packages=(libhwy-dev libgif-dev libbrotli-dev liblcms2-dev libjxl-dev libde265-dev libx265-dev
    libdav1d-dev libaom-dev libheif-dev)
# x265's sample depths, the first being the library's own, the others built
# beside it and linked in.
windows_x265_depths=(8 10 12)
windows_picture_libs_cmake=(
    -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DCMAKE_INSTALL_LIBDIR=lib
    -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_SYSTEM_PROCESSOR=x86_64
    -DCMAKE_C_COMPILER=x86_64-w64-mingw32-gcc-posix -DCMAKE_CXX_COMPILER=x86_64-w64-mingw32-g++-posix
    -DCMAKE_RC_COMPILER=x86_64-w64-mingw32-windres
    -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY
    -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=ONLY
    # At -O2, as Debian builds them for Linux. Vector moves unaligned: under
    # Windows the compiler does not align the stack for AVX, and an aligned
    # move of a spilled vector would fault.
    -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG -Wa,-muse-unaligned-vector-move"
    -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG -Wa,-muse-unaligned-vector-move"
    -DBUILD_TESTING=OFF
)
windows_picture_libs_options=(
    hwy -DHWY_ENABLE_TESTS=OFF -DHWY_ENABLE_EXAMPLES=OFF
    -DHWY_ENABLE_CONTRIB=OFF
    jxl -DJPEGXL_ENABLE_TOOLS=OFF -DJPEGXL_ENABLE_BENCHMARK=OFF -DJPEGXL_ENABLE_EXAMPLES=OFF
    -DJPEGXL_ENABLE_MANPAGES=OFF -DJPEGXL_ENABLE_DOXYGEN=OFF -DJPEGXL_ENABLE_JNI=OFF -DJPEGXL_ENABLE_PLUGINS=OFF
    -DJPEGXL_ENABLE_SJPEG=OFF -DJPEGXL_ENABLE_OPENEXR=OFF -DJPEGXL_ENABLE_SKCMS=OFF -DJPEGXL_BUNDLE_LIBPNG=OFF
    -DJPEGXL_ENABLE_FUZZERS=OFF -DJPEGXL_ENABLE_DEVTOOLS=OFF -DJPEGXL_ENABLE_VIEWERS=OFF
    -DJPEGXL_ENABLE_TCMALLOC=OFF -DJPEGXL_WARNINGS_AS_ERRORS=OFF -DJPEGXL_FORCE_SYSTEM_BROTLI=ON
    -DJPEGXL_FORCE_SYSTEM_HWY=ON -DJPEGXL_FORCE_SYSTEM_LCMS2=ON
    # Its kernels for AVX2, SSE4 and the baseline only: every 64-bit Windows
    # machine of the last ten years has AVX2, and each further instruction
    # set (AVX-512, SSSE3) is another copy of every kernel to compile. The
    # number is Highway's HWY_AVX3 | HWY_SSSE3, written as a number since the
    # compiler's command passes through a shell. Lossless output is the same
    # on every set, as the comparison with the Linux build checks.
    -DCMAKE_CXX_FLAGS=-DHWY_DISABLED_TARGETS=0x1100
    de265 -DENABLE_SDL=OFF -DENABLE_DECODER=OFF -DENABLE_ENCODER=OFF
    x265 -DENABLE_CLI=OFF -DENABLE_SHARED=OFF -DENABLE_ASSEMBLY=ON
    dav1d -Dbitdepths=8,16 -Denable_asm=true -Denable_tools=false -Denable_examples=false -Denable_tests=false
    -Denable_docs=false -Dlogging=false
    # libaom's encoder alone: dav1d decodes.
    aom -DCONFIG_AV1_DECODER=0 -DENABLE_DOCS=0 -DENABLE_EXAMPLES=0 -DENABLE_TESTS=0 -DENABLE_TESTDATA=0
    -DENABLE_TOOLS=0 -DENABLE_NASM=1 -DAOM_TARGET_CPU=x86_64
    heif -DWITH_EXAMPLES=OFF -DENABLE_PLUGIN_LOADING=OFF -DWITH_LIBDE265=ON -DWITH_X265=ON -DWITH_DAV1D=ON
    -DWITH_AOM_ENCODER=ON -DWITH_AOM_DECODER=OFF -DWITH_RAV1E=OFF -DWITH_SvtEnc=OFF
    -DCMAKE_C_FLAGS=-DLIBDE265_STATIC_BUILD -DCMAKE_CXX_FLAGS=-DLIBDE265_STATIC_BUILD
)

# windows_picture_lib_options NAME: that library's part of the options.
windows_picture_lib_options() {
    local option taking=0
    options=()
    for option in "${windows_picture_libs_options[@]}"; do
        case "$option" in
        -*) [ "$taking" -eq 0 ] || options+=("$option") ;;
        *) taking=$([ "$option" = "$1" ] && echo 1 || echo 0) ;;
        esac
    done
}

windows_picture_libs_path() {
    local compiler hash
    compiler="$(x86_64-w64-mingw32-g++-posix -dumpfullversion)"
    hash="$({ printf '%s\n' "${windows_picture_libs_cmake[@]}" "${windows_picture_libs_options[@]}" \
        "${windows_x265_depths[@]}"; dpkg-query -W -f='${source:Package} ${source:Version}\n' \
        "${windows_picture_libs_packages[@]}"; nasm -v; meson --version; } | sha256sum | cut -c1-12)"
    windows_picture_libs="${VELMORA_QT_CACHE:-/var/cache/velmora}/picture-libs-mingw-gcc-${compiler}-${hash}"
}

# windows_picture_lib NAME: times the build of one library, which the
# function windows_picture_lib_NAME does, unless an interrupted build has
# installed it already.
# Beside the time it took, the processor time its build used, which on a
# shared machine tells more of what it costs.
windows_picture_lib() {
    local name="$1" started cpu
    [ ! -f "$work/$name.installed" ] || return 0
    started="$(date +%s)"
    times > "$work/cpu"
    cpu="$(children_cpu_seconds "$work/cpu")"
    local options
    windows_picture_lib_options "$name"
    "windows_picture_lib_$name"
    touch "$work/$name.installed"
    times > "$work/cpu"
    local took=$(($(date +%s) - started)) used=$(($(children_cpu_seconds "$work/cpu") - cpu))
    echo "$name: $((took / 60)) min $((took % 60)) s, processors $((used / 60)) min $((used % 60)) s" \
        | tee -a "$work/times"
}

# children_cpu_seconds FILE: the processor time, user and system, of the
# script's finished children, from what the shell's own times wrote in FILE
# (run in a command substitution, times would count that subshell's).
children_cpu_seconds() {
    awk 'NR == 2 { for (i = 1; i <= 2; i++) { split($i, part, "m"); t += part[1] * 60 + part[2] } }
        END { printf "%d\n", t }' "$1"
}

windows_picture_libs_build() {
    windows_picture_libs_path
    local cache="$windows_picture_libs"
    mkdir -p "$(dirname "$cache")"
    # One build at a time: a second caller waits for the first one's.
    exec {lock}> "$cache.lock"
    flock "$lock"
    if [ -f "$cache/complete" ]; then
        exec {lock}>&-
        echo "Libraries for Windows: $cache"
        return
    fi
    local work="$cache.build" started
    started="$(date +%s)"
    mkdir -p "$work" "$cache/lib/pkgconfig" "$cache/include"
    # Only these libraries' descriptions, never the build machine's.
    export PKG_CONFIG_LIBDIR="$cache/lib/pkgconfig" PKG_CONFIG_PATH=
    local cmake=("${windows_picture_libs_cmake[@]}" -DCMAKE_FIND_ROOT_PATH="/usr/x86_64-w64-mingw32;$cache"
        -DCMAKE_INSTALL_PREFIX="$cache" -DCMAKE_PREFIX_PATH="$cache")
    # Niced and on two processors at most, as Qt's build.
    local jobs=$(( $(nproc) < 2 ? $(nproc) : 2 ))
    local name
    for name in hwy gif brotli lcms2 jxl de265 x265 dav1d aom heif; do
        windows_picture_lib "$name"
    done
    rm -rf "$work/"*-source "$work/"*-build
    mv "$work/times" "$cache/build-times"
    rm -rf "$work"
    # Written last: a folder without it is an interrupted build.
    date -u > "$cache/complete"
    exec {lock}>&-
    echo "Libraries for Windows built in $(( ($(date +%s) - started) / 60 )) min $(( ($(date +%s) - started) % 60 )) s" \
        "($(du -sh "$cache" | cut -f1)): $cache"
}

# windows_picture_lib_cmake NAME SOURCE [OPTIONS...]: a CMake build of one
# library, installed into the folder.
windows_picture_lib_cmake() {
    local name="$1" source="$2"
    shift 2
    cmake -S "$source" -B "$work/$name-build" "${cmake[@]}" "${options[@]}" "$@"
    nice -n 10 cmake --build "$work/$name-build" --parallel "$jobs"
    cmake --install "$work/$name-build"
}

windows_picture_lib_hwy() {
    fetch_source libhwy-dev "$work/hwy-source"
    windows_picture_lib_cmake hwy "$work/hwy-source/source"
}

# giflib has a Makefile only: its library's files are compiled here, and
# its package description written.
windows_picture_lib_gif() {
    fetch_source libgif-dev "$work/gif-source"
    local source="$work/gif-source/source" file objects=()
    mkdir -p "$work/gif-build"
    for file in dgif_lib egif_lib gifalloc gif_err gif_font gif_hash openbsd-reallocarray quantize; do
        nice -n 10 x86_64-w64-mingw32-gcc-posix -O2 -DNDEBUG -c "$source/$file.c" -o "$work/gif-build/$file.o"
        objects+=("$work/gif-build/$file.o")
    done
    windows_archive "$cache" libgif gif libgif-dev 'Loads and saves GIF files' '' -lgif "$source/gif_lib.h" \
        "${objects[@]}"
}

# windows_archive PREFIX NAME ARCHIVE PACKAGE DESCRIPTION CFLAGS LIBS HEADER
# OBJECT...: the objects of a library that has no build for Windows made
# PREFIX/lib/libARCHIVE.a, its header put in PREFIX/include, and its package
# description NAME.pc written, of the version the package has.
windows_archive() {
    local prefix="$1" name="$2" archive="$3" package="$4" description="$5" cflags="$6" libs="$7" header="$8"
    shift 8
    mkdir -p "$prefix/include" "$prefix/lib/pkgconfig"
    rm -f "$prefix/lib/lib$archive.a"
    x86_64-w64-mingw32-ar rcs "$prefix/lib/lib$archive.a" "$@"
    cp "$header" "$prefix/include/"
    local version
    version="$(dpkg-query -W -f='${Version}' "$package")"
    printf '%s\n' "prefix=$prefix" 'includedir=${prefix}/include' 'libdir=${prefix}/lib' '' \
        "Name: $name" "Description: $description" "Version: ${version%%-*}" \
        "Cflags: -I\${includedir}${cflags:+ $cflags}" "Libs: -L\${libdir} $libs" > "$prefix/lib/pkgconfig/$name.pc"
}

# Brotli's build makes its shared libraries beside the static ones: only
# the static ones are built, and installed under the names the package
# descriptions give.
windows_picture_lib_brotli() {
    fetch_source libbrotli-dev "$work/brotli-source"
    cmake -S "$work/brotli-source/source" -B "$work/brotli-build" "${cmake[@]}" "${options[@]}"
    local part targets=()
    for part in common dec enc; do
        targets+=("brotli$part-static")
    done
    nice -n 10 cmake --build "$work/brotli-build" --parallel "$jobs" --target "${targets[@]}"
    for part in common dec enc; do
        cp "$work/brotli-build/libbrotli$part-static.a" "$cache/lib/libbrotli$part.a"
        cp "$work/brotli-build/libbrotli$part.pc" "$cache/lib/pkgconfig/"
    done
    cp -r "$work/brotli-source/source/c/include/brotli" "$cache/include/"
}

# Little CMS through its own configure script, the library alone.
windows_picture_lib_lcms2() {
    fetch_source liblcms2-dev "$work/lcms2-source"
    local source="$work/lcms2-source/source"
    mkdir -p "$work/lcms2-build"
    (cd "$work/lcms2-build" && "$source/configure" --host=x86_64-w64-mingw32 CC=x86_64-w64-mingw32-gcc-posix \
        CFLAGS="-O2 -DNDEBUG" --prefix="$cache" --disable-shared --enable-static \
        --without-jpeg --without-tiff --without-zlib \
        && nice -n 10 make -j"$jobs" -C src && make -C src install && make -C include install \
        && make install-pkgconfigDATA)
}

windows_picture_lib_jxl() {
    fetch_source libjxl-dev "$work/jxl-source"
    windows_picture_lib_cmake jxl "$work/jxl-source/source"
}

windows_picture_lib_de265() {
    fetch_source libde265-dev "$work/de265-source"
    windows_picture_lib_cmake de265 "$work/de265-source/source"
}

# x265 builds one sample depth at a time: the deeper ones as libraries of
# their own without the C interface, linked into the first one's, which
# chooses among them by the depth asked for; the three made one archive.
windows_picture_lib_x265() {
    fetch_source libx265-dev "$work/x265-source"
    local source="$work/x265-source/source/source" depth extra=() linked=() script
    for depth in "${windows_x265_depths[@]:1}"; do
        local deeper=(-DHIGH_BIT_DEPTH=ON -DEXPORT_C_API=OFF)
        [ "$depth" -ne 12 ] || deeper+=(-DMAIN12=ON)
        cmake -S "$source" -B "$work/x265-build-$depth" "${cmake[@]}" "${options[@]}" "${deeper[@]}"
        nice -n 10 cmake --build "$work/x265-build-$depth" --parallel "$jobs"
        cp "$work/x265-build-$depth/libx265.a" "$work/x265-build-$depth/libx265_main$depth.a"
        extra+=("$work/x265-build-$depth/libx265_main$depth.a")
        linked+=("-DLINKED_${depth}BIT=ON")
    done
    local joined="${extra[*]}"
    windows_picture_lib_cmake x265 "$source" ${extra[@]:+"-DEXTRA_LIB=${joined// /;}"} "${linked[@]}"
    script="CREATE $cache/lib/libx265.a"$'\n'"ADDLIB $work/x265-build/libx265.a"
    for depth in "${extra[@]}"; do
        script+=$'\n'"ADDLIB $depth"
    done
    x86_64-w64-mingw32-ar -M <<< "$script"$'\nSAVE\nEND'
    # Its description names the compiler's own run-time libraries, the
    # shared libgcc_s among them, which a program linked statically must not
    # take: the compiler that links the program adds them itself.
    sed -i 's/^Libs\.private:.*/Libs.private: -lstdc++/' "$cache/lib/pkgconfig/x265.pc"
}

# dav1d through meson, told of the cross compiler by a file of its own.
windows_picture_lib_dav1d() {
    fetch_source libdav1d-dev "$work/dav1d-source"
    printf '%s\n' '[binaries]' "c = 'x86_64-w64-mingw32-gcc-posix'" "cpp = 'x86_64-w64-mingw32-g++-posix'" \
        "ar = 'x86_64-w64-mingw32-ar'" "strip = 'x86_64-w64-mingw32-strip'" \
        "windres = 'x86_64-w64-mingw32-windres'" "pkgconfig = 'pkg-config'" "nasm = 'nasm'" \
        '[host_machine]' "system = 'windows'" "cpu_family = 'x86_64'" "cpu = 'x86_64'" "endian = 'little'" \
        > "$work/mingw.meson"
    meson setup "$work/dav1d-build" "$work/dav1d-source/source" --cross-file "$work/mingw.meson" \
        --prefix="$cache" --libdir=lib --buildtype=release --optimization=2 -Ddefault_library=static "${options[@]}"
    nice -n 10 ninja -C "$work/dav1d-build" -j "$jobs"
    meson install -C "$work/dav1d-build"
}

windows_picture_lib_aom() {
    fetch_source libaom-dev "$work/aom-source"
    windows_picture_lib_cmake aom "$work/aom-source/source"
}

windows_picture_lib_heif() {
    fetch_source libheif-dev "$work/heif-source"
    windows_picture_lib_cmake heif "$work/heif-source/source"
}

cross_windows() {
    local build="$root/build-windows"
    local prefix="$build/prefix"
    velmora_install_missing "${VELMORA_WINDOWS_PACKAGES[@]}"
    windows_picture_libs_path
    local toolchain="$root/cmake/x86_64-w64-mingw32.cmake"
    local common=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$toolchain"
        -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib -DVELMORA_WINDOWS_PREFIX="$prefix"
        -DVELMORA_WINDOWS_PICTURE_LIBS="$windows_picture_libs")
    # The libraries at -O2, as Debian builds them for Linux (CMake's release
    # builds take -O3, which is slower to compile).
    local libraries=("${common[@]}" -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG")

    # zlib, as a static library named as on every other system.
    if [ ! -f "$prefix/lib/libz.a" ]; then
        fetch_source zlib1g-dev "$build/zlib-source"
        # Only the static library: Debian's source has no Windows resources
        # for the DLL.
        cmake -S "$build/zlib-source/source" -B "$build/zlib" "${libraries[@]}"
        cmake --build "$build/zlib" --parallel "$(nproc)" --target zlibstatic
        mkdir -p "$prefix/include" "$prefix/lib"
        cp "$build/zlib-source/source/zlib.h" "$build/zlib/zconf.h" "$prefix/include/"
        cp "$build/zlib/libzlibstatic.a" "$prefix/lib/libz.a"
    fi
    # libspng, static, with the package description Debian's build installs.
    if [ ! -f "$prefix/lib/pkgconfig/spng.pc" ]; then
        fetch_source libspng-dev "$build/spng-source"
        # It is one C file; its CMake build cannot make the static library
        # alone, so the file is compiled as the build would compile it.
        local spng="$build/spng-source/source/spng"
        mkdir -p "$build/spng" "$prefix/include" "$prefix/lib/pkgconfig"
        x86_64-w64-mingw32-gcc-posix -O2 -DSPNG_STATIC -I"$prefix/include" -c "$spng/spng.c" -o "$build/spng/spng.o"
        windows_archive "$prefix" spng spng_static libspng-dev 'PNG decoding and encoding library' -DSPNG_STATIC \
            '-lspng_static -lz' "$spng/spng.h" "$build/spng/spng.o"
    fi
    # libjpeg-turbo, static, with its SIMD code (nasm).
    if [ ! -f "$prefix/lib/libjpeg.a" ]; then
        fetch_source libjpeg62-turbo-dev "$build/jpeg-source"
        cmake -S "$build/jpeg-source/source" -B "$build/jpeg" "${libraries[@]}" \
            -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DREQUIRE_SIMD=ON \
            -DCMAKE_INSTALL_LIBDIR="$prefix/lib" # it takes a relative one from the current folder
        cmake --build "$build/jpeg" --parallel "$(nproc)"
        cmake --install "$build/jpeg"
    fi
    # libwebp with its demuxer and muxer, static, without its tools. The
    # lossless encoder's output is the same bytes as on Linux.
    if [ ! -f "$prefix/lib/pkgconfig/libwebpmux.pc" ]; then
        fetch_source libwebp-dev "$build/webp-source"
        cmake -S "$build/webp-source/source" -B "$build/webp" "${libraries[@]}" -DBUILD_SHARED_LIBS=OFF \
            -DWEBP_BUILD_ANIM_UTILS=OFF -DWEBP_BUILD_CWEBP=OFF -DWEBP_BUILD_DWEBP=OFF \
            -DWEBP_BUILD_GIF2WEBP=OFF -DWEBP_BUILD_IMG2WEBP=OFF -DWEBP_BUILD_VWEBP=OFF \
            -DWEBP_BUILD_WEBPINFO=OFF -DWEBP_BUILD_WEBPMUX=OFF -DWEBP_BUILD_EXTRAS=OFF \
            -DWEBP_BUILD_LIBWEBPMUX=ON
        cmake --build "$build/webp" --parallel "$(nproc)"
        cmake --install "$build/webp"
    fi
    # libtiff, static, with zlib and libjpeg-turbo above and no other codec.
    if [ ! -f "$prefix/lib/pkgconfig/libtiff-4.pc" ]; then
        fetch_source libtiff-dev "$build/tiff-source"
        cmake -S "$build/tiff-source/source" -B "$build/tiff" "${libraries[@]}" -DBUILD_SHARED_LIBS=OFF \
            -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF -Dcxx=OFF \
            -Dzlib=ON -Djpeg=ON -Djbig=OFF -Dlerc=OFF -Dlzma=OFF -Dzstd=OFF -Dwebp=OFF -Dlibdeflate=OFF \
            -Dold-jpeg=OFF -Djpeg12=OFF -DZLIB_ROOT="$prefix" -DJPEG_ROOT="$prefix"
        cmake --build "$build/tiff" --parallel "$(nproc)"
        cmake --install "$build/tiff"
        # Its description requires zlib's, which the static zlib above has
        # not installed.
        if [ ! -f "$prefix/lib/pkgconfig/zlib.pc" ]; then
            printf '%s\n' "prefix=$prefix" 'includedir=${prefix}/include' 'libdir=${prefix}/lib' '' \
                'Name: zlib' 'Description: zlib compression library' \
                "Version: $(dpkg-query -W -f='${Version}' zlib1g-dev | sed 's/^[0-9]*://; s/[-+].*//')" \
                'Cflags: -I${includedir}' 'Libs: -L${libdir} -lz' > "$prefix/lib/pkgconfig/zlib.pc"
        fi
    fi
    if [ ! -f "$prefix/lib/cmake/GTest/GTestConfig.cmake" ]; then
        cmake -S /usr/src/googletest -B "$build/googletest" "${libraries[@]}" -DBUILD_GMOCK=OFF
        cmake --build "$build/googletest" --parallel "$(nproc)"
        cmake --install "$build/googletest"
    fi

    # Highway and the libraries of the newer formats, from the folder kept
    # between runs: built now if it is not there, or waited for if another
    # run (the test command's, in the background) is building it.
    windows_picture_libs_build

    # A Windows of its own for this run, made before the build runs the
    # test programs to list their tests, and removed at the end. Its server
    # and services start here and stay until then: started by a test
    # program instead, they would hold its output pipe open after it ends.
    WINEPREFIX="$(mktemp -d)"
    export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    trap 'wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX"' EXIT
    boot_wine

    # The batch tool's tests expect its Japanese, which Windows, taking the
    # language from the user's display languages (English under wine), would
    # not give a tool with catalogues: windows-window builds it with them,
    # and tries the catalogues.
    cmake -S "$root" -B "$build" "${common[@]}" \
        -DVELMORA_WINDOW=OFF -DVELMORA_BENCH=OFF -DVELMORA_TESTS=ON -DVELMORA_WERROR=ON \
        -DVELMORA_CLI_CATALOGUES=OFF
    cmake --build "$build" --parallel "$(nproc)"
    ctest --test-dir "$build" --output-on-failure --timeout 900
    same_output "$build/velmora-cli.exe" /usr/lib/wine/wine64
}

# A virtual X screen of its own on a free display, large enough for the
# whole designed window; DISPLAY names it until the script ends.
start_xvfb() {
    local numbers
    numbers="$(mktemp)"
    Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp 3>"$numbers" > /dev/null 2>&1 &
    xvfb_pid=$!
    local waited=0
    while [ ! -s "$numbers" ]; do
        if ! kill -0 "$xvfb_pid" 2>/dev/null || [ "$waited" -ge 100 ]; then
            echo "Xvfb did not start" >&2
            exit 1
        fi
        sleep 0.1
        waited=$((waited + 1))
    done
    DISPLAY=":$(head -n 1 "$numbers")"
    export DISPLAY
    rm -f "$numbers"
}

# The server of a new wine prefix, and its first boot. On a busy machine
# the first boot has been seen to fail once, with status 53 and nothing
# printed, and to pass when run again: the server is stopped and both are
# tried again, three times at most.
boot_wine() {
    local try
    for try in 1 2 3; do
        if wineserver -p && /usr/lib/wine/wine64 wineboot --init > /dev/null 2>&1; then
            return 0
        fi
        echo "wine's first boot failed (try $try of 3)" >&2
        wineserver -k 2> /dev/null || true
        sleep 2
    done
    return 1
}

# A Windows of its own for this run, made after the fonts are installed (a
# prefix registers the system's fonts when it is made); removed when the
# script ends, as is the X screen, if one was started.
start_wine() {
    WINEPREFIX="$(mktemp -d)"
    export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    trap 'wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX"; [ -z "${xvfb_pid-}" ] || { kill "$xvfb_pid"; wait "$xvfb_pid"; } 2>/dev/null || true' EXIT
    boot_wine
    # Debian's wine looks for its own fonts in the wrong folder, so it has no
    # Tahoma; in the Windows folder's Fonts it finds the one from fonts-wine.
    cp /usr/share/wine/fonts/tahoma.ttf /usr/share/wine/fonts/tahomabd.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
    # Text smoothed as Windows smooths it from the start (ClearType). Wine's
    # own default, grey smoothing, loses the left edge of some of Qt's
    # glyphs (the stems of R, G and 0 in Tahoma).
    local desktop='HKCU\Control Panel\Desktop'
    /usr/lib/wine/wine64 reg add "$desktop" /v FontSmoothingType /t REG_DWORD /d 2 /f > /dev/null 2>&1
    /usr/lib/wine/wine64 reg add "$desktop" /v FontSmoothingGamma /t REG_DWORD /d 1400 /f > /dev/null 2>&1
}

cross_windows_window() {
    # The windows target's build, whose core is built already; the window
    # turned on in it adds the programs and tests with Qt.
    local build="$root/build-windows"
    local prefix="$build/prefix"
    # The Japanese faces before the wine prefix is made: wine takes the
    # system's fonts, and Tahoma from fonts-wine.
    velmora_install_missing "${VELMORA_WINDOWS_WINDOW_PACKAGES[@]}"
    windows_picture_libs_path
    if [ ! -f "$prefix/lib/cmake/GTest/GTestConfig.cmake" ] || [ ! -f "$windows_picture_libs/complete" ]; then
        echo "the libraries for Windows are missing: run bash scripts/cross-test.sh windows first" >&2
        exit 1
    fi
    windows_qt_build

    start_xvfb
    start_wine

    local started
    started="$(date +%s)"
    # Qt's tools (moc, rcc, uic) are the build machine's own, of the same version.
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/x86_64-w64-mingw32.cmake" \
        -DVELMORA_WINDOWS_PREFIX="$prefix" -DVELMORA_WINDOWS_PICTURE_LIBS="$windows_picture_libs" \
        -DVELMORA_WINDOWS_QT="$windows_qt" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DVELMORA_WINDOW=ON -DVELMORA_BENCH=OFF -DVELMORA_TESTS=ON -DVELMORA_WERROR=ON \
        -DVELMORA_CLI_CATALOGUES=ON
    # The programs and the tests that concern the window; the core's tests
    # have run in build-windows already.
    cmake --build "$build" --parallel "$(nproc)" --target velmora velmora-cli velmora_window_tests velmora_cli_tests \
        velmora_language_tests
    # Without a window manager, wine waits for one each time a managed
    # window comes or goes, some two seconds a window: the tests' windows go
    # unmanaged, framed by wine itself as by Windows, in a minute instead of three.
    local x11='HKCU\Software\Wine\X11 Driver'
    /usr/lib/wine/wine64 reg add "$x11" /v Managed /t REG_SZ /d N /f > /dev/null 2>&1
    # The batch tool's resources have been tried by the windows target.
    local report="$build/tests/velmora_window_tests.txt"
    rm -f "$report"
    if ! ctest --test-dir "$build" --output-on-failure --timeout 900 \
        -R '^(velmora_window_tests|Language\.|Programs/WindowsResources\.[A-Za-z0-9]+/Window)'; then
        [ ! -f "$report" ] || grep -v -E '^(PASS|QCRITICAL)' "$report"
        exit 1
    fi
    # What has no meaning under wine is skipped, and says why.
    grep -A1 '^SKIP' "$report" || true
    # A managed window's X window is its client area alone, which the
    # screenshot is measured by.
    /usr/lib/wine/wine64 reg add "$x11" /v Managed /t REG_SZ /d Y /f > /dev/null 2>&1
    local linux=()
    if [ -x "$root/build/velmora" ]; then
        linux=(--linux "$root/build/velmora")
    fi
    python3 "$root/scripts/window-screenshot.py" --out "$build/screenshots" --wine "$build/velmora.exe" "${linux[@]}"
    echo "velmora.exe built and tested in $(( ($(date +%s) - started) / 60 )) min $(( ($(date +%s) - started) % 60 )) s;" \
        "$(stat -c %s "$build/velmora.exe") bytes"
}

case "$target" in
aarch64)
    cross_aarch64
    ;;
windows)
    cross_windows
    ;;
windows-window)
    cross_windows_window
    ;;
windows-qt)
    velmora_install_missing "${VELMORA_WINDOWS_QT_PACKAGES[@]}"
    windows_qt_build
    ;;
windows-picture-libs)
    velmora_install_missing "${VELMORA_WINDOWS_PICTURE_LIBS_PACKAGES[@]}"
    windows_picture_libs_build
    ;;
*)
    echo "usage: bash scripts/cross-test.sh aarch64|windows|windows-window|windows-qt|windows-picture-libs" >&2
    exit 2
    ;;
esac
