# SPDX-FileCopyrightText: 2026 The Velmora developers
# SPDX-License-Identifier: GPL-3.0-or-later

# velmora_windows_resources(TARGET DESCRIPTION [DEPENDENCIES xml] [WINDOW_SETTINGS xml])
#
# Gives a Windows program its manifest (UTF-8 as the active code page, the
# invoking user's rights, Windows 10 behaviour, long paths), the program's
# icon from resources/icons and version information from the project's
# version. DEPENDENCIES is manifest XML for side-by-side assemblies, such as
# the themed common controls for a program with a window; WINDOW_SETTINGS is
# more of the manifest's windowsSettings, such as a window's DPI awareness.
function(velmora_windows_resources target description)
    cmake_parse_arguments(PARSE_ARGV 2 ARG "" "DEPENDENCIES;WINDOW_SETTINGS" "")
    set(VELMORA_RC_NAME ${target})
    set(VELMORA_RC_DESCRIPTION ${description})
    set(VELMORA_RC_DEPENDENCIES "${ARG_DEPENDENCIES}")
    set(VELMORA_RC_WINDOW_SETTINGS "${ARG_WINDOW_SETTINGS}")
    set(folder ${CMAKE_CURRENT_BINARY_DIR}/windows-resources/${target})
    set(VELMORA_RC_MANIFEST ${folder}/${target}.manifest)
    configure_file(${PROJECT_SOURCE_DIR}/resources/windows/velmora.manifest.in ${VELMORA_RC_MANIFEST} @ONLY)

    set(VELMORA_RC_ICON_IMAGES "")
    set(VELMORA_RC_ICON_ENTRIES "")
    set(id 0)
    foreach(size ${VELMORA_ICON_SIZES})
        math(EXPR id "${id} + 1")
        set(png ${PROJECT_SOURCE_DIR}/resources/icons/velmora-${size}.png)
        file(SIZE ${png} bytes)
        # A directory entry says 0 for 256 pixels; width and height share a word.
        math(EXPR side "${size} % 256")
        math(EXPR widthAndHeight "${side} + 256 * ${side}")
        string(APPEND VELMORA_RC_ICON_IMAGES "${id} 3 \"${png}\"\n")
        string(APPEND VELMORA_RC_ICON_ENTRIES ",\n    ${widthAndHeight}, 0, 1, 32, ${bytes}L, ${id}")
        set_property(SOURCE ${folder}/${target}.rc APPEND PROPERTY OBJECT_DEPENDS ${png})
    endforeach()
    list(LENGTH VELMORA_ICON_SIZES VELMORA_RC_ICON_COUNT)
    configure_file(${PROJECT_SOURCE_DIR}/resources/windows/velmora.rc.in ${folder}/${target}.rc @ONLY)
    set_property(SOURCE ${folder}/${target}.rc APPEND PROPERTY OBJECT_DEPENDS ${VELMORA_RC_MANIFEST})
    target_sources(${target} PRIVATE ${folder}/${target}.rc)
    if(MSVC)
        # The manifest above takes the place of the one the linker would write.
        target_link_options(${target} PRIVATE /MANIFEST:NO)
    endif()
endfunction()
