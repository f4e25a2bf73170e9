# vantyx.exe loads crypt32 (libcurl's Schannel certificate code), shell32 (known folders,
# opening URLs) and ole32 (freeing a known folder's path) when first called, not at start:
# with them the loader maps some 18 more system DLLs before main, which doubles the start-up
# time of `--version`. The .def files list the functions called (from `objdump -p
# vantyx.exe`); a function missing from them is still found in the normal import library,
# linked later, and e2e-windows.sh fails when that puts the DLL back in the import table.
find_program(VANTYX_DLLTOOL ${VANTYX_MINGW_TRIPLE}-dlltool REQUIRED)
set(vantyx_delay_dir ${CMAKE_BINARY_DIR}/delayload)
file(MAKE_DIRECTORY ${vantyx_delay_dir})
foreach(dll crypt32 shell32 ole32)
    set(def ${PROJECT_SOURCE_DIR}/cmake/delayload/${dll}.def)
    set(lib ${vantyx_delay_dir}/lib${dll}_delay.a)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${def})
    # dlltool names the library's members and symbols after the output path as given: a
    # bare file name keeps the build directory out of vantyx.exe.
    execute_process(COMMAND ${VANTYX_DLLTOOL} --input-def ${def} --output-delaylib lib${dll}_delay.a
                            --dllname ${dll}.dll
                    WORKING_DIRECTORY ${vantyx_delay_dir}
                    RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "dlltool could not make ${lib}")
    endif()
    set(vantyx_delay_${dll} ${lib})
endforeach()
