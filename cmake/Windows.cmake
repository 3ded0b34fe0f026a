# The Windows build (cmake/mingw-w64-x86_64.cmake): the executable, its driver
# file beside it, the zip a Windows user downloads, and the tests, which run
# under wine through the cross-compiling emulator.

# Static, so that the executable needs nothing beside it but Windows itself.
target_link_options(traffic-signal PRIVATE -static -static-libgcc -static-libstdc++
                    $<$<CONFIG:Release,MinSizeRel>:-s>)

# The driver file, written by this machine's own tool when one is named (the
# Makefile builds it natively), else by the cross-built tool under wine.
set(TRAFFIC_SIGNAL_DRIVER_TOOL "" CACHE FILEPATH
    "A make-driver-file built for this machine, to write the driver file")
add_executable(make-driver-file tools/make_driver_file.cpp)
target_link_libraries(make-driver-file PRIVATE platform_graphics)
if(TRAFFIC_SIGNAL_DRIVER_TOOL)
  set(driver_tool ${TRAFFIC_SIGNAL_DRIVER_TOOL})
  set(driver_tool_depends ${TRAFFIC_SIGNAL_DRIVER_TOOL})
else()
  set(driver_tool ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:make-driver-file>)
  set(driver_tool_depends make-driver-file)
endif()
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/EGAVGA.BGI
  COMMAND ${driver_tool} ${CMAKE_BINARY_DIR}/EGAVGA.BGI
  DEPENDS ${driver_tool_depends}
  COMMENT "Writing the driver file")
add_custom_target(driver-file ALL DEPENDS ${CMAKE_BINARY_DIR}/EGAVGA.BGI)
add_dependencies(traffic-signal driver-file)

# The zip: the executable (stripped), the driver file and a short text on how to
# run it, in Windows line ends.
find_program(TRAFFIC_SIGNAL_MINGW_STRIP NAMES x86_64-w64-mingw32-strip)
set(zip_name traffic-signal-${PROJECT_VERSION}-windows.zip)
set(zip_folder ${CMAKE_BINARY_DIR}/zip)
configure_file(${PROJECT_SOURCE_DIR}/data/windows-readme.txt.in ${zip_folder}/README.txt
               @ONLY NEWLINE_STYLE CRLF)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/${zip_name}
  COMMAND ${TRAFFIC_SIGNAL_MINGW_STRIP} -o ${zip_folder}/traffic-signal.exe
          $<TARGET_FILE:traffic-signal>
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/EGAVGA.BGI ${zip_folder}/EGAVGA.BGI
  COMMAND ${CMAKE_COMMAND} -E rm -f ${CMAKE_BINARY_DIR}/${zip_name}
  COMMAND ${CMAKE_COMMAND} -E tar cf ${CMAKE_BINARY_DIR}/${zip_name} --format=zip
          traffic-signal.exe EGAVGA.BGI README.txt
  WORKING_DIRECTORY ${zip_folder}
  DEPENDS traffic-signal ${CMAKE_BINARY_DIR}/EGAVGA.BGI ${zip_folder}/README.txt
  COMMENT "Packing ${zip_name}")
add_custom_target(windows-zip ALL DEPENDS ${CMAKE_BINARY_DIR}/${zip_name})

include(CTest)
if(BUILD_TESTING)
  include(${PROJECT_SOURCE_DIR}/cmake/WindowsTests.cmake)
  # The key probe that the wine tests of this machine's build run.
  add_subdirectory(tests/wine)
endif()
