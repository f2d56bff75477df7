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
# picture libraries (libspng, libjpeg-turbo, zlib, libwebp, libtiff) unpacked under
# build-aarch64/prefix/, GoogleTest built from /usr/src/googletest with the
# cross compiler, everything run under qemu-aarch64.
#
# windows: 64-bit Windows with mingw-w64, everything linked statically;
# Highway, zlib, libspng, libjpeg-turbo, libwebp and libtiff built from Debian's source
# packages of the installed versions and GoogleTest from /usr/src/googletest
# into build-windows/prefix/; the tests run under wine.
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

cross_windows() {
    local build="$root/build-windows"
    local prefix="$build/prefix"
    velmora_install_missing "${VELMORA_WINDOWS_PACKAGES[@]}"
    local toolchain="$root/cmake/x86_64-w64-mingw32.cmake"
    local common=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$toolchain"
        -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib -DVELMORA_WINDOWS_PREFIX="$prefix")
    # The libraries at -O2, as Debian builds them for Linux (CMake's release
    # builds take -O3, which is slower to compile).
    local libraries=("${common[@]}" -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG")

    # Highway's run-time part (target detection and dispatch): Debian ships
    # it for Linux only, so it is built here from the same version's source.
    if [ ! -f "$prefix/lib/cmake/hwy/hwy-config.cmake" ]; then
        fetch_source libhwy-dev "$build/highway-source"
        cmake -S "$build/highway-source/source" -B "$build/highway" "${libraries[@]}" \
            -DCMAKE_CXX_FLAGS=-Wa,-muse-unaligned-vector-move -DBUILD_TESTING=OFF \
            -DHWY_ENABLE_TESTS=OFF -DHWY_ENABLE_EXAMPLES=OFF -DHWY_ENABLE_CONTRIB=OFF
        cmake --build "$build/highway" --parallel "$(nproc)"
        cmake --install "$build/highway"
    fi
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
        rm -f "$prefix/lib/libspng_static.a"
        x86_64-w64-mingw32-ar rcs "$prefix/lib/libspng_static.a" "$build/spng/spng.o"
        cp "$spng/spng.h" "$prefix/include/"
        local version
        version="$(dpkg-query -W -f='${Version}' libspng-dev)"
        printf '%s\n' "prefix=$prefix" 'includedir=${prefix}/include' 'libdir=${prefix}/lib' '' \
            'Name: spng' 'Description: PNG decoding and encoding library' "Version: ${version%%-*}" \
            'Cflags: -I${includedir} -DSPNG_STATIC' 'Libs: -L${libdir} -lspng_static -lz' \
            > "$prefix/lib/pkgconfig/spng.pc"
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
    if [ ! -f "$prefix/lib/cmake/GTest/GTestConfig.cmake" ]; then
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
        -DVELMORA_WINDOWS_PREFIX="$prefix" -DVELMORA_WINDOWS_QT="$windows_qt" \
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
*)
    echo "usage: bash scripts/cross-test.sh aarch64|windows|windows-window|windows-qt" >&2
    exit 2
    ;;
esac
