# SPDX-FileCopyrightText: 2026 The Velmora developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Fails unless every catalogue holds exactly the texts of the code, each
# translated: lupdate, run on a copy, must change nothing, and no message
# may be unfinished, vanished or obsolete.
#   cmake -DLUPDATE=... -DOPTIONS=<lupdate's options and folders>
#         -DCATALOGUES=<.ts files> -DWORK=<scratch folder> -P CheckCatalogues.cmake
if(NOT CATALOGUES)
    message(FATAL_ERROR "no catalogue to check")
endif()
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
find_program(DIFF diff)
set(failed FALSE)
foreach(catalogue ${CATALOGUES})
    get_filename_component(name ${catalogue} NAME)
    set(copy ${WORK}/${name})
    file(COPY_FILE ${catalogue} ${copy})
    execute_process(COMMAND ${LUPDATE} ${OPTIONS} -ts ${copy}
        RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "lupdate failed on ${name}:\n${output}")
    endif()
    file(READ ${catalogue} committed)
    file(READ ${copy} updated)
    if(NOT committed STREQUAL updated)
        set(failed TRUE)
        message(SEND_ERROR "${name} does not match the code's texts: "
            "cmake --build <build> --target update-translations, then translate what is new")
        if(DIFF)
            execute_process(COMMAND ${DIFF} -u ${catalogue} ${copy})
        endif()
    endif()
    string(REGEX MATCHALL "type=\"(unfinished|vanished|obsolete)\"" unfinished "${committed}")
    list(LENGTH unfinished count)
    if(count GREATER 0)
        set(failed TRUE)
        message(SEND_ERROR "${name} has ${count} messages not translated or no longer in the code")
    endif()
endforeach()
if(failed)
    message(FATAL_ERROR "the catalogues are not complete")
endif()
