# What `cmake --install` puts where, under any prefix (and DESTDIR): the program,
# its driver file, the menu entry, the icons, the manual, the licence and the
# changelog. The
# icons are the program's own picture, drawn by the snapshot tool at the sizes
# desktops ask for.
include(GNUInstallDirs)

set(TRAFFIC_SIGNAL_DATA_DESTINATION ${CMAKE_INSTALL_DATADIR}/traffic-signal)

install(TARGETS traffic-signal RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_BINARY_DIR}/EGAVGA.BGI DESTINATION ${TRAFFIC_SIGNAL_DATA_DESTINATION})
install(FILES ${PROJECT_SOURCE_DIR}/data/traffic-signal.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)

# A text of data/ with the version and the data directory filled in, compressed
# as man reads it and Debian wants it: gzip -n, so that the bytes do not depend
# on the time of the build; built by `target`, installed into `destination`.
find_program(GZIP gzip REQUIRED)
function(traffic_signal_compressed_text target name template destination)
  set(text ${CMAKE_BINARY_DIR}/data/${name})
  configure_file(${PROJECT_SOURCE_DIR}/data/${template} ${text} @ONLY)
  add_custom_command(
    OUTPUT ${text}.gz
    COMMAND ${GZIP} -9 -n -c ${text} > ${text}.gz
    DEPENDS ${text}
    COMMENT "Compressing ${name}")
  add_custom_target(${target} ALL DEPENDS ${text}.gz)
  install(FILES ${text}.gz DESTINATION ${destination})
endfunction()

# The manual, and the changes of each version in Debian's format.
traffic_signal_compressed_text(manual traffic-signal.6 traffic-signal.6.in
                               ${CMAKE_INSTALL_MANDIR}/man6)
traffic_signal_compressed_text(changelog changelog changelog.in ${CMAKE_INSTALL_DOCDIR})

# The icons, square, one per size in the icon theme's layout.
set(TRAFFIC_SIGNAL_ICON_SIZES 16 24 32 48 64 128 256)
if(TARGET snapshot)
  set(icon_files)
  foreach(size IN LISTS TRAFFIC_SIGNAL_ICON_SIZES)
    set(folder icons/hicolor/${size}x${size}/apps)
    set(icon ${CMAKE_BINARY_DIR}/${folder}/traffic-signal.png)
    add_custom_command(
      OUTPUT ${icon}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/${folder}
      COMMAND snapshot --icon ${icon} ${size}
      DEPENDS snapshot
      COMMENT "Drawing the ${size} x ${size} icon")
    list(APPEND icon_files ${icon})
    install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/${folder})
  endforeach()
  add_custom_target(icons ALL DEPENDS ${icon_files})
else()
  message(STATUS "The snapshot tool is not built (no zlib): the icons are not installed")
endif()

# The tests of installing and of the package.
if(BUILD_TESTING AND GTest_FOUND)
  add_subdirectory(tests/install)
endif()
