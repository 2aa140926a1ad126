# The resources Windows reads from the executable: icon group 32512 made from
# icons/icon.ico, the version block and the manifest.
#
# mirvel_windows_resources(<target>)
#   Adds the resource script to <target> in a Windows build (tests/resources
#   checks the built MIRVEL.exe).
# mirvel_configure_windows_rc(<out variable>)
#   Writes the configured resource script into the build tree and returns its
#   path, for builds that compile it themselves.
# mirvel_add_windows_resource_test(<test name> <exe path or generator expression>)
#   Checks every resource of a built executable byte for byte.

set(_MIRVEL_RES_DIR ${PROJECT_SOURCE_DIR}/resources/windows)
set(MIRVEL_WINDOWS_MANIFEST ${_MIRVEL_RES_DIR}/mirvel.manifest)
set(MIRVEL_WINDOWS_COMPANY "mirvel")
set(MIRVEL_WINDOWS_COPYRIGHT "(C) 2026 mirvel")
set(_MIRVEL_RES_CHECK ${PROJECT_SOURCE_DIR}/tests/resources/check_pe_resources.py)

function(mirvel_configure_windows_rc out_var)
  # Forward slashes: the resource compiler reads backslashes as escapes.
  file(TO_CMAKE_PATH "${MIRVEL_ICON_ICO}" MIRVEL_RC_ICON)
  file(TO_CMAKE_PATH "${MIRVEL_WINDOWS_MANIFEST}" MIRVEL_RC_MANIFEST)
  set(MIRVEL_RC_VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH})
  set(MIRVEL_RC_VERSION_COMMAS ${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0)
  set(MIRVEL_RC_PRODUCT "MIRVEL")
  set(MIRVEL_RC_COMPANY ${MIRVEL_WINDOWS_COMPANY})
  set(MIRVEL_RC_COPYRIGHT ${MIRVEL_WINDOWS_COPYRIGHT})
  set(rc ${PROJECT_BINARY_DIR}/generated/windows/mirvel.rc)
  configure_file(${_MIRVEL_RES_DIR}/mirvel.rc.in ${rc} @ONLY)
  # The compiler does not see the files the script names; rebuild when they change.
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${MIRVEL_ICON_ICO};${MIRVEL_WINDOWS_MANIFEST}")
  set(${out_var} ${rc} PARENT_SCOPE)
endfunction()

function(mirvel_add_windows_resource_test name exe)
  find_package(Python3 COMPONENTS Interpreter)
  set(python /usr/bin/python3)  # Debian's, where python3-pefile lives
  if(NOT EXISTS ${python})
    set(python ${Python3_EXECUTABLE})
  endif()
  add_test(NAME ${name}
    COMMAND ${python} ${_MIRVEL_RES_CHECK} ${exe}
            --ico ${MIRVEL_ICON_ICO} --manifest ${MIRVEL_WINDOWS_MANIFEST}
            --company ${MIRVEL_WINDOWS_COMPANY} --copyright ${MIRVEL_WINDOWS_COPYRIGHT}
            --product MIRVEL --version ${PROJECT_VERSION})
  set_tests_properties(${name} PROPERTIES LABELS win32-resources)
endfunction()

function(mirvel_windows_resources target)
  mirvel_configure_windows_rc(rc)
  target_sources(${target} PRIVATE ${rc})
endfunction()

# The resource compiler (windres with mingw-w64) is a language of its own to
# CMake, and languages are enabled at file scope only.
if(MIRVEL_PLATFORM STREQUAL "win32")
  enable_language(RC)
endif()
