# vantyx_read_release_keys(<file> <out var>): the minisign public keys of <file>, one a
# line, checked here so that a mistyped key fails the build rather than every upgrade;
# <out var> gets them separated by spaces (empty when <file> is empty). CMake reruns when
# the file changes.
function(vantyx_read_release_keys file out)
    set(keys "")
    if(file)
        if(NOT EXISTS "${file}")
            message(FATAL_ERROR "VANTYX_RELEASE_KEYS: ${file} does not exist")
        endif()
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${file}")
        file(READ "${file}" text)
        # Lines, not CMake list items: a ";" in a comment must not split it.
        string(REPLACE ";" "," text "${text}")
        string(REPLACE "\r" "" text "${text}")
        string(REPLACE "\n" ";" lines "${text}")
        foreach(line IN LISTS lines)
            string(STRIP "${line}" line)
            if(line STREQUAL "" OR line MATCHES "^#" OR line MATCHES "^untrusted comment:")
                continue()
            endif()
            # base64 of "Ed", an 8-byte key ID and a 32-byte Ed25519 key: 56 characters.
            string(LENGTH "${line}" len)
            if(NOT len EQUAL 56 OR NOT line MATCHES "^RW[QRST][A-Za-z0-9+/]+$")
                message(FATAL_ERROR "VANTYX_RELEASE_KEYS: \"${line}\" in ${file} is not a "
                                    "minisign public key (RW..., 56 characters)")
            endif()
            list(APPEND keys "${line}")
        endforeach()
        if(NOT keys)
            message(FATAL_ERROR "VANTYX_RELEASE_KEYS: ${file} holds no key")
        endif()
        list(LENGTH keys n)
        message(STATUS "Release keys: ${n} from ${file}")
    endif()
    list(JOIN keys " " joined)
    set(${out} "${joined}" PARENT_SCOPE)
endfunction()
