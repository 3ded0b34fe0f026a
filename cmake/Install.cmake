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

# The manual with the version and the data directory filled in, compressed as
# man reads it and Debian wants it: gzip -n, so that the bytes do not depend on
# the time of the build.
set(manual ${CMAKE_BINARY_DIR}/data/traffic-signal.6)
configure_file(${PROJECT_SOURCE_DIR}/data/traffic-signal.6.in ${manual} @ONLY)
find_program(GZIP gzip REQUIRED)
add_custom_command(
  OUTPUT ${manual}.gz
  COMMAND ${GZIP} -9 -n -c ${manual} > ${manual}.gz
  DEPENDS ${manual}
  COMMENT "Compressing the manual")
add_custom_target(manual ALL DEPENDS ${manual}.gz)
install(FILES ${manual}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)

# The changes of each version, in Debian's format, compressed as the manual is.
set(changelog ${CMAKE_BINARY_DIR}/data/changelog)
configure_file(${PROJECT_SOURCE_DIR}/data/changelog.in ${changelog} @ONLY)
add_custom_command(
  OUTPUT ${changelog}.gz
  COMMAND ${GZIP} -9 -n -c ${changelog} > ${changelog}.gz
  DEPENDS ${changelog}
  COMMENT "Compressing the changelog")
add_custom_target(changelog ALL DEPENDS ${changelog}.gz)
install(FILES ${changelog}.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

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
