# Cross build with the Zig toolchain (scripts/install-zig.sh) through its wrappers, which
# pass the target to clang: VANTYX_ZIG_TARGET is x86_64-macos.11.0 or aarch64-macos.11.0
# for a slice of the macOS executable, or x86_64-linux-gnu.2.36 for the Linux build of the
# same toolchain that the tests run; VANTYX_ZIG_BIN is the folder of the wrappers. Both may
# come from the environment (scripts/build-static-deps.sh sets them). libc++ and the
# compiler runtime are Zig's and always linked statically.
if(NOT VANTYX_ZIG_TARGET)
    set(VANTYX_ZIG_TARGET "$ENV{VANTYX_ZIG_TARGET}")
endif()
if(NOT VANTYX_ZIG_BIN)
    set(VANTYX_ZIG_BIN "$ENV{VANTYX_ZIG_BIN}")
endif()
if(NOT VANTYX_ZIG_TARGET OR NOT EXISTS "${VANTYX_ZIG_BIN}/${VANTYX_ZIG_TARGET}/c++")
    message(FATAL_ERROR "cmake/zig.cmake needs VANTYX_ZIG_TARGET and VANTYX_ZIG_BIN "
                        "(the output of scripts/install-zig.sh)")
endif()
set(VANTYX_ZIG_TARGET "${VANTYX_ZIG_TARGET}" CACHE STRING "Zig target of this build")
set(VANTYX_ZIG_BIN "${VANTYX_ZIG_BIN}" CACHE PATH "folder of the Zig compiler wrappers")
# try_compile projects read this file again.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VANTYX_ZIG_TARGET VANTYX_ZIG_BIN)

if(VANTYX_ZIG_TARGET MATCHES "^x86_64-macos")
    set(CMAKE_SYSTEM_NAME Darwin)
    set(CMAKE_SYSTEM_PROCESSOR x86_64)
elseif(VANTYX_ZIG_TARGET MATCHES "^aarch64-macos")
    set(CMAKE_SYSTEM_NAME Darwin)
    set(CMAKE_SYSTEM_PROCESSOR arm64)
elseif(VANTYX_ZIG_TARGET MATCHES "^x86_64-linux")
    set(CMAKE_SYSTEM_NAME Linux)
    set(CMAKE_SYSTEM_PROCESSOR x86_64)
else()
    message(FATAL_ERROR "cmake/zig.cmake: unknown target ${VANTYX_ZIG_TARGET}")
endif()
set(VANTYX_ZIG ON)

set(vantyx_zig_wrappers ${VANTYX_ZIG_BIN}/${VANTYX_ZIG_TARGET})
set(CMAKE_C_COMPILER ${vantyx_zig_wrappers}/cc)
set(CMAKE_CXX_COMPILER ${vantyx_zig_wrappers}/c++)
set(CMAKE_AR ${vantyx_zig_wrappers}/ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${vantyx_zig_wrappers}/ranlib CACHE FILEPATH "")
# The target already names the system version; no SDK is looked for.
set(CMAKE_OSX_SYSROOT "" CACHE PATH "")
set(CMAKE_OSX_DEPLOYMENT_TARGET "" CACHE STRING "")
set(CMAKE_OSX_ARCHITECTURES "" CACHE STRING "")

# Libraries and headers of the target come from the prefix of build-static-deps.sh
# (VANTYX_STATIC_DEPS) only, never from the build machine's; programs run on it.
if(VANTYX_STATIC_DEPS)
    set(CMAKE_FIND_ROOT_PATH ${VANTYX_STATIC_DEPS})
else()
    set(CMAKE_FIND_ROOT_PATH /nonexistent)
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CXX_STANDARD 23)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
