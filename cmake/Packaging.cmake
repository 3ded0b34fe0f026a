# The Debian package, by CPack's DEB generator: `cpack -G DEB` in a build folder
# configured with the prefix /usr (`make deb` does both). dpkg-shlibdeps works
# out the run-time dependencies from the libraries the program links (and the one
# it loads itself is named by hand); the binary
# is stripped; the manual, the licence (as the copyright file) and the changelog
# are installed by the rules in Install.cmake and here.
set(CPACK_PACKAGE_NAME traffic-signal)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the traffic-signal developers")
set(CPACK_PACKAGE_CONTACT "traffic-signal developers <traffic-signal@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "road traffic signal on a 16-colour screen")
set(CPACK_PACKAGE_DESCRIPTION
    "A road traffic signal on a 640 x 480, 16-colour graphics screen: a dark grey\n"
    "housing with three lamps whose lights step yellow, green, yellow, red, one\n"
    "step every 800 ms, until a key is pressed. It opens a Wayland or X11 window\n"
    "on a desktop and draws in the terminal itself where there is none.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The X11 host opens libSDL2 with dlopen, which dpkg-shlibdeps cannot see; CPack
# puts what it works out after this list.
if(TARGET host_x11)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsdl2-2.0-0")
endif()
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

include(CPack)
