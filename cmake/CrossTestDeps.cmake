# What the tests of a cross build take instead of the build machine's libraries (included by
# cmake/WindowsTests.cmake and cmake/ZigTests.cmake): GoogleTest built from Debian's sources
# (package googletest) with the cross compiler; cpp-httplib's header-only form, since
# Debian installs a split header whose code is in a shared library of the build machine, so
# VANTYX_HTTPLIB_HEADER names the httplib.h of its source package
# (scripts/fetch-httplib-header.sh), linked into the build tree alone so that no other
# header of /usr/include is seen; and the prefix's libarchive, with which the tests write
# archives of their own.
set(VANTYX_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for the cross build")
set(VANTYX_HTTPLIB_HEADER "" CACHE FILEPATH "header-only httplib.h of cpp-httplib's sources")
if(NOT EXISTS ${VANTYX_GOOGLETEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "the tests need GoogleTest's sources in ${VANTYX_GOOGLETEST_SOURCE}")
endif()
if(NOT EXISTS "${VANTYX_HTTPLIB_HEADER}")
    message(FATAL_ERROR "the tests need VANTYX_HTTPLIB_HEADER (scripts/fetch-httplib-header.sh)")
endif()

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${VANTYX_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

set(vantyx_test_headers ${CMAKE_BINARY_DIR}/test-headers)
file(MAKE_DIRECTORY ${vantyx_test_headers})
file(CREATE_LINK ${VANTYX_HTTPLIB_HEADER} ${vantyx_test_headers}/httplib.h SYMBOLIC)

add_library(LibArchive::LibArchive INTERFACE IMPORTED)
set_target_properties(LibArchive::LibArchive PROPERTIES INTERFACE_LINK_LIBRARIES
                      "${VANTYX_STATIC_DEPS}/lib/libarchive.a;${vantyx_static_libs}")
