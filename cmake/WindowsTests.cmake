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

# GoogleTest from the source Debian ships (libgtest-dev), built for Windows with
# its own warnings, which are not this project's to fix.
set(gtest_source /usr/src/googletest)
if(NOT EXISTS ${gtest_source}/CMakeLists.txt)
  message(STATUS "GoogleTest's source not found (Debian: libgtest-dev): left out the unit tests")
  return()
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(${gtest_source} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
foreach(target gtest gtest_main)
  set_property(TARGET ${target} PROPERTY COMPILE_OPTIONS -w)
endforeach()

add_library(memory_session STATIC tools/memory_session.cpp)
target_link_libraries(memory_session PUBLIC traffic_signal_app host_memory)
add_library(test_support STATIC tests/support/memory_run.cpp)
target_link_libraries(test_support PUBLIC memory_session gtest)

# traffic_windows_test(NAME SOURCES...): a test program run whole under wine, one
# wine process for all its cases (each start of wine costs a good part of a
# second).
function(traffic_windows_test name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE test_support gtest_main)
  target_link_options(${name} PRIVATE -static)
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES TIMEOUT 120 LABELS windows)
endfunction()

# The portable libraries and the program, as built for Windows.
foreach(test signal_head app/signal_head sequencer app/sequencer
        raster graphics/raster flood_fill_runs graphics/flood_fill_runs
        whole_circle graphics/whole_circle driver_search graphics/driver_search)
  list(APPEND portable_tests ${test})
endforeach()
while(portable_tests)
  list(POP_FRONT portable_tests name source)
  traffic_windows_test(${name}_test tests/${source}_test.cpp)
endwhile()
traffic_windows_test(scale_pixels_test tests/host/desktop/scale_pixels_test.cpp)
target_link_libraries(scale_pixels_test PRIVATE host_desktop)

# The Windows hosts' own parts.
traffic_windows_test(windows_host_test tests/host/windows/windows_host_test.cpp)
target_link_libraries(windows_host_test PRIVATE host_windows)
traffic_windows_test(console_keys_test tests/host/windows_console/console_keys_test.cpp)
traffic_windows_test(console_cells_test tests/host/windows_console/console_cells_test.cpp)
target_link_libraries(console_keys_test PRIVATE host_windows_console)
target_link_libraries(console_cells_test PRIVATE host_windows_console)
# In a console: wine gives a program one on a terminal, which script(1) lends.
find_program(TRAFFIC_SIGNAL_SCRIPT NAMES script)
add_executable(console_host_test tests/host/windows_console/console_host_test.cpp)
target_link_libraries(console_host_test PRIVATE test_support gtest_main host_windows_console
                      host_windows)
if(TRAFFIC_SIGNAL_SCRIPT)
  add_test(NAME console_host_test
           COMMAND ${TRAFFIC_SIGNAL_SCRIPT} -qec
                   "${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:console_host_test> --gtest_color=no --gtest_brief=1"
                   /dev/null)
  set_tests_properties(console_host_test PROPERTIES TIMEOUT 120 LABELS windows)
endif()

# The Windows window host's own parts: its key map and where the window opens.
traffic_windows_test(window_keys_test tests/host/windows_window/window_keys_test.cpp)
traffic_windows_test(window_layout_test tests/host/windows_window/window_layout_test.cpp)
target_link_libraries(window_keys_test PRIVATE host_windows_window)
target_link_libraries(window_layout_test PRIVATE host_windows_window)
# The shipped executable asks to be per-monitor DPI aware.
add_test(NAME windows_dpi_manifest
         COMMAND ${CMAKE_COMMAND} -DPROGRAM=${CMAKE_BINARY_DIR}/zip/traffic-signal.exe
                 -P ${PROJECT_SOURCE_DIR}/cmake/check_manifest.cmake)
