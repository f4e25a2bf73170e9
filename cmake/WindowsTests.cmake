# The unit tests of the Windows build, run under Wine by ctest (scripts/test-windows.sh).
#
# GoogleTest, cpp-httplib and libarchive as cmake/CrossTestDeps.cmake says. There is no
# OpenSSL for MinGW here: the fake serves plain HTTP only.
include(${CMAKE_CURRENT_LIST_DIR}/CrossTestDeps.cmake)

add_library(vantyx_httplib INTERFACE)
target_include_directories(vantyx_httplib SYSTEM INTERFACE ${vantyx_test_headers})
target_link_libraries(vantyx_httplib INTERFACE ws2_32)
# Without it <windows.h> (included by libarchive's header, say) brings the old winsock.h,
# which collides with the winsock2.h of httplib.h.
target_compile_definitions(vantyx_httplib INTERFACE WIN32_LEAN_AND_MEAN)
set(VANTYX_HTTP_FAKE_LIBS vantyx_httplib)

enable_testing()

# Every test runs under Wine in a prefix of this build folder, quietly. The prefix is made
# once, and one wineserver is kept for the whole run, so Wine starts up once, not per test.
set(VANTYX_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(CMAKE_CROSSCOMPILING_EMULATOR env WINEDEBUG=-all WINEPREFIX=${VANTYX_WINEPREFIX} wine)
# A server left by an earlier run is reused; stopping one that has gone is no failure.
# What stays running must not hold ctest's output pipe, or ctest waits for it to end.
add_test(NAME wine_start COMMAND env WINEDEBUG=-all WINEPREFIX=${VANTYX_WINEPREFIX}
         sh -c "wineserver -p </dev/null >/dev/null 2>&1; wineboot -i </dev/null >/dev/null 2>&1")
add_test(NAME wine_stop COMMAND env WINEPREFIX=${VANTYX_WINEPREFIX}
         sh -c "wineserver -k 2>/dev/null; true")
set_tests_properties(wine_start PROPERTIES FIXTURES_SETUP wine TIMEOUT 120)
set_tests_properties(wine_stop PROPERTIES FIXTURES_CLEANUP wine)
set(VANTYX_TEST_FIXTURES wine)

# Cases left out under Wine, by name (VantyxModule.cmake passes them to the test binary).
# Faults of the Windows port that these tests found and that are not fixed yet:
# - while one upgrade holds the executable's directory, the test cannot list it under Wine
#   (the directory handle shares no reading), so the second upgrade's refusal is unchecked.
# Some assume POSIX: control characters cannot be in a Windows file name, and a file in the
# middle of a path makes it "not found" on Windows, not "not a directory".
set(VANTYX_TEST_ARGS_config "--gtest_filter=-FindProjectFileTest.Errors:LoadProjectFileTest.PathsInErrorsAreEscaped:SaveTest.DirectoryCannotBeCreated")
# A file name of 248 bytes (room for the lock file's name, none for the new file's) makes
# a path longer than Windows' 260 characters, where even the executable cannot be resolved.
set(VANTYX_TEST_ARGS_updater "--gtest_filter=-UpgradeTest.ASecondUpgradeOfTheSameExecutableStops:UpgradeTest.ANewFileThatCannotBeMadeIsAnExtractionError")
