# The Windows client: MIRVEL.exe and WebView2Loader.dll in one folder, packed
# by `cpack -G ZIP` into MIRVEL-<version>-win64.zip, and the setup program.
if(MIRVEL_PLATFORM STREQUAL "win32")
  install(TARGETS mirvel RUNTIME DESTINATION .)
  install(FILES ${MIRVEL_WEBVIEW2_LOADER_DLL} DESTINATION .)
  set(CPACK_PACKAGE_NAME MIRVEL)
  set(CPACK_PACKAGE_VENDOR mirvel)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_SYSTEM_NAME win64)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  include(CPack)
  include(MirvelWindowsInstaller)
  return()
endif()

# Desktop integration of the Linux client: `cmake --install` puts the binary,
# the desktop entry, hicolor icons and AppStream metainfo in their XDG places;
# `cpack -G DEB` packs the same tree with dependencies found by dpkg-shlibdeps.
if(NOT MIRVEL_PLATFORM STREQUAL "gtk")
  return()
endif()
include(GNUInstallDirs)

install(TARGETS mirvel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install (the .deb's) also drops the compilers' .comment notes, as
# Debian's own packaging does; strip alone keeps them.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:mirvel>\"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()")

set(_linux ${PROJECT_SOURCE_DIR}/resources/linux)
configure_file(${_linux}/app.desktop.in ${PROJECT_BINARY_DIR}/desktop/${MIRVEL_APP_IDENTIFIER}.desktop @ONLY)
configure_file(${_linux}/app.metainfo.xml.in ${PROJECT_BINARY_DIR}/desktop/${MIRVEL_APP_IDENTIFIER}.metainfo.xml @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/desktop/${MIRVEL_APP_IDENTIFIER}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_BINARY_DIR}/desktop/${MIRVEL_APP_IDENTIFIER}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

foreach(size IN LISTS MIRVEL_ICON_SIZES)
  install(FILES ${MIRVEL_ICON_PNG_${size}}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME ${MIRVEL_APP_IDENTIFIER}.png)
endforeach()
install(FILES ${MIRVEL_ICON_LARGE_PNG}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${MIRVEL_ICON_LARGE_SIZE}x${MIRVEL_ICON_LARGE_SIZE}/apps
        RENAME ${MIRVEL_APP_IDENTIFIER}.png)

# Debian's documentation of the package: the manual page (configured with this
# build's identifier and service address) and the changelog, both compressed
# without name or time stamp so that the same sources give the same .deb; the
# machine-readable copyright file as it is.
find_program(MIRVEL_GZIP gzip REQUIRED)
function(mirvel_gzip_file input output)
  execute_process(COMMAND ${MIRVEL_GZIP} -9n -c ${input} OUTPUT_FILE ${output} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip could not compress ${input}")
  endif()
endfunction()
configure_file(${_linux}/mirvel.1.in ${PROJECT_BINARY_DIR}/doc/mirvel.1 @ONLY)
mirvel_gzip_file(${PROJECT_BINARY_DIR}/doc/mirvel.1 ${PROJECT_BINARY_DIR}/doc/mirvel.1.gz)
install(FILES ${PROJECT_BINARY_DIR}/doc/mirvel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The changelog's newest entry must be this version, or Debian's tools would
# describe another release than the one packed.
file(STRINGS ${_linux}/changelog _newest LIMIT_COUNT 1)
string(REPLACE "." "\\." _version_pattern "${PROJECT_VERSION}")
if(NOT _newest MATCHES "^mirvel-desktop \\(${_version_pattern}\\) ")
  message(FATAL_ERROR "resources/linux/changelog starts with \"${_newest}\": add an entry for ${PROJECT_VERSION}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_linux}/changelog)
mirvel_gzip_file(${_linux}/changelog ${PROJECT_BINARY_DIR}/doc/changelog.gz)
set(_doc ${CMAKE_INSTALL_DATADIR}/doc/mirvel-desktop)
install(FILES ${PROJECT_BINARY_DIR}/doc/changelog.gz ${_linux}/copyright DESTINATION ${_doc})

set(CPACK_PACKAGE_NAME mirvel-desktop)
set(CPACK_PACKAGE_VENDOR mirvel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "MIRVEL desktop: client of the MIRVEL online meetings service")
set(CPACK_PACKAGE_DESCRIPTION
    "MIRVEL desktop shows the MIRVEL online meetings service in its own window.
It stays in the tray when the window is closed, brings the window back with
Control+Shift+R from any program, opens mirvel: meeting links and shows the
service's notifications on the desktop.")
set(CPACK_PACKAGE_CONTACT "MIRVEL desktop developers <desktop@mirvel.io>")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Screen sharing goes through the desktop's ScreenCast portal and PipeWire
# (the engine reads the stream with GStreamer's PipeWire source); the Wayland
# shortcut through the GlobalShortcuts portal. Without them the client still
# runs, so they are recommended, not required.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "pipewire, gstreamer1.0-pipewire, xdg-desktop-portal, xdg-desktop-portal-gnome | xdg-desktop-portal-kde | xdg-desktop-portal-backend")
set(CPACK_STRIP_FILES ON)
# The control files with the modes Debian's tools expect (0644 for md5sums).
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
