# Build-time settings of the client. Everything the program knows about its
# service and identity is compiled in; these are the only knobs.

set(MIRVEL_SERVICE_URL "https://app.mirvel.io/" CACHE STRING
    "The service's web address: absolute http(s) address of the site root (path \"/\")")
set(MIRVEL_APP_IDENTIFIER "io.mirvel.app" CACHE STRING
    "Application identifier: reverse-domain, lower case, 13 characters")
if(WIN32)
  set(_mirvel_default_platform win32)
else()
  set(_mirvel_default_platform gtk)
endif()
set(MIRVEL_PLATFORM "${_mirvel_default_platform}" CACHE STRING "Platform backend: gtk, win32 or headless")
set_property(CACHE MIRVEL_PLATFORM PROPERTY STRINGS gtk win32 headless)

# Refuses an identifier or service address that the client could not use.
function(mirvel_validate_settings url identifier)
  string(LENGTH "${identifier}" id_len)
  if(NOT id_len EQUAL 13 OR NOT identifier MATCHES "^[a-z0-9]+(\\.[a-z0-9]+)+$")
    message(FATAL_ERROR
      "MIRVEL_APP_IDENTIFIER \"${identifier}\" is not valid: it must be 13 characters "
      "of lower-case labels separated by dots, for example io.mirvel.app")
  endif()
  # Host: a name, an IPv4 address or a bracketed IPv6 address, optional port; path exactly "/".
  if(NOT url MATCHES "^https?://([a-z0-9]([a-z0-9.-]*[a-z0-9])?|\\[[0-9a-f:.]+\\])(:[0-9]+)?/$")
    message(FATAL_ERROR
      "MIRVEL_SERVICE_URL \"${url}\" is not valid: it must be an absolute, lower-case "
      "http or https address of a site root, ending in \"/\" (for example https://app.mirvel.io/)")
  endif()
endfunction()

# mirvel_settings_library(<name> <service url> <identifier>): the compiled-in
# service address and identifier as a library of their own, so that a test
# build of the client can point at a loopback page without a second tree.
function(mirvel_settings_library name url identifier)
  mirvel_validate_settings("${url}" "${identifier}")
  add_library(${name} STATIC ${PROJECT_SOURCE_DIR}/src/config/compiled_settings.cpp)
  mirvel_target_defaults(${name})
  target_compile_definitions(${name} PRIVATE
    "MIRVEL_SERVICE_URL_TEXT=\"${url}\"" "MIRVEL_APP_IDENTIFIER_TEXT=\"${identifier}\"")
endfunction()

mirvel_validate_settings("${MIRVEL_SERVICE_URL}" "${MIRVEL_APP_IDENTIFIER}")

if(NOT MIRVEL_PLATFORM MATCHES "^(gtk|win32|headless)$")
  message(FATAL_ERROR "MIRVEL_PLATFORM \"${MIRVEL_PLATFORM}\" is not one of gtk, win32, headless")
endif()
if(MIRVEL_PLATFORM STREQUAL "win32" AND NOT CMAKE_SYSTEM_NAME STREQUAL "Windows")
  message(FATAL_ERROR "MIRVEL_PLATFORM=win32 builds for Windows: configure with "
    "-DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-w64.cmake (or use scripts/build-windows)")
endif()

configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in
               ${PROJECT_BINARY_DIR}/generated/mirvel/build_settings.h @ONLY)
