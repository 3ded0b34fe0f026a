# The Windows build's tests. What the executable imports and how large it is
# are checked here; the unit tests, built with GoogleTest from its source, run
# under wine (CMAKE_CROSSCOMPILING_EMULATOR).

# Only the system's own DLLs, so that the executable runs with nothing beside it.
find_program(TRAFFIC_SIGNAL_MINGW_OBJDUMP NAMES x86_64-w64-mingw32-objdump)
add_test(NAME windows_imports
         COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${TRAFFIC_SIGNAL_MINGW_OBJDUMP}
                 -DPROGRAM=${CMAKE_BINARY_DIR}/zip/traffic-signal.exe
                 -DALLOWED=KERNEL32.dll,USER32.dll,GDI32.dll,msvcrt.dll -DMAX_BYTES=1048576
                 -P ${PROJECT_SOURCE_DIR}/cmake/check_windows_imports.cmake)
