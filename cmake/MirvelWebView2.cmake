# The WebView2 SDK, restored at configure time from its NuGet package into the
# build tree with the dotnet CLI; nothing of it is kept in the repository.
# Gives MIRVEL_WEBVIEW2_INCLUDE_DIR (passed with -isystem) and
# MIRVEL_WEBVIEW2_LOADER_DLL (the x64 loader, shipped beside MIRVEL.exe).
set(MIRVEL_WEBVIEW2_VERSION 1.0.2903.40 CACHE STRING "Version of the Microsoft.Web.WebView2 NuGet package")

set(_wv2_restore ${PROJECT_BINARY_DIR}/nuget-restore)
set(_wv2_packages ${PROJECT_BINARY_DIR}/nuget)
set(_wv2_root ${_wv2_packages}/microsoft.web.webview2/${MIRVEL_WEBVIEW2_VERSION})

if(NOT EXISTS ${_wv2_root}/build/native/include/WebView2.h)
  find_program(MIRVEL_DOTNET dotnet REQUIRED)
  file(MAKE_DIRECTORY ${_wv2_restore})
  # A restore-only project: it names the package and is never built.
  file(WRITE ${_wv2_restore}/webview2-sdk.csproj
    "<Project Sdk=\"Microsoft.NET.Sdk\">\n"
    "  <PropertyGroup><TargetFramework>net8.0</TargetFramework></PropertyGroup>\n"
    "  <ItemGroup><PackageReference Include=\"Microsoft.Web.WebView2\" Version=\"${MIRVEL_WEBVIEW2_VERSION}\" /></ItemGroup>\n"
    "</Project>\n")
  message(STATUS "Restoring Microsoft.Web.WebView2 ${MIRVEL_WEBVIEW2_VERSION} with the dotnet CLI")
  execute_process(
    COMMAND ${MIRVEL_DOTNET} restore webview2-sdk.csproj --packages ${_wv2_packages}
    WORKING_DIRECTORY ${_wv2_restore}
    RESULT_VARIABLE _wv2_result
    OUTPUT_VARIABLE _wv2_output
    ERROR_VARIABLE _wv2_output)
  if(NOT _wv2_result EQUAL 0 OR NOT EXISTS ${_wv2_root}/build/native/include/WebView2.h)
    message(FATAL_ERROR "The WebView2 SDK could not be restored:\n${_wv2_output}")
  endif()
endif()

# mingw has eventtoken.h in lower case only; WebView2.h asks for EventToken.h.
set(_wv2_shim ${PROJECT_BINARY_DIR}/webview2-shim)
file(WRITE ${_wv2_shim}/EventToken.h.in "#pragma once\n#include <eventtoken.h>\n")
configure_file(${_wv2_shim}/EventToken.h.in ${_wv2_shim}/EventToken.h COPYONLY)

set(MIRVEL_WEBVIEW2_INCLUDE_DIR ${_wv2_root}/build/native/include)
set(MIRVEL_WEBVIEW2_SHIM_DIR ${_wv2_shim})
set(MIRVEL_WEBVIEW2_LOADER_DLL ${_wv2_root}/build/native/x64/WebView2Loader.dll)

# mirvel_webview2_headers: the SDK's headers for targets that use them.
add_library(mirvel_webview2_headers INTERFACE)
target_include_directories(mirvel_webview2_headers SYSTEM INTERFACE ${MIRVEL_WEBVIEW2_INCLUDE_DIR} ${_wv2_shim})
