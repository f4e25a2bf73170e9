# The tests of the Zig build for Linux (make test-zig-linux): the unit tests, the fuzz
# replays, the sandbox and the end-to-end suite, all built with clang 16 and libc++ 16 as
# the macOS executable is (GoogleTest and cpp-httplib as cmake/CrossTestDeps.cmake says).
# TLS and compression of the HTTP fake and the sandbox come from the prefix's OpenSSL and
# zlib.
include(${CMAKE_CURRENT_LIST_DIR}/CrossTestDeps.cmake)

find_package(ZLIB REQUIRED)
# Under the name the other builds find it by (pkg-config).
add_library(PkgConfig::HTTPLIB INTERFACE IMPORTED)
target_include_directories(PkgConfig::HTTPLIB SYSTEM INTERFACE ${vantyx_test_headers})
target_compile_definitions(PkgConfig::HTTPLIB INTERFACE CPPHTTPLIB_OPENSSL_SUPPORT
                           CPPHTTPLIB_ZLIB_SUPPORT)
target_link_libraries(PkgConfig::HTTPLIB INTERFACE OpenSSL::SSL ZLIB::ZLIB Threads::Threads)
set(VANTYX_HTTP_FAKE_LIBS PkgConfig::HTTPLIB)

enable_testing()
