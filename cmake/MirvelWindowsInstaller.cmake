# The Windows setup program: makensis (Debian's nsis) packs MIRVEL.exe, the
# WebView2 loader and the toast logo into MIRVEL-<version>-setup.exe beside
# the zip. Identity, version and publisher come from the build settings.
find_program(MIRVEL_MAKENSIS makensis)
if(NOT MIRVEL_MAKENSIS)
  message(FATAL_ERROR "makensis not found: install Debian's nsis (scripts/deps-windows)")
endif()

set(MIRVEL_SETUP_EXE ${PROJECT_BINARY_DIR}/MIRVEL-${PROJECT_VERSION}-setup.exe)
set(_mirvel_nsi ${PROJECT_SOURCE_DIR}/resources/windows/installer/mirvel.nsi)
set(_mirvel_logo ${PROJECT_SOURCE_DIR}/icons/256x256.png)
add_custom_command(
  OUTPUT ${MIRVEL_SETUP_EXE}
  COMMAND ${MIRVEL_MAKENSIS} -V2 -WX -INPUTCHARSET UTF8
          "-DAPP_ID=${MIRVEL_APP_IDENTIFIER}" "-DVERSION=${PROJECT_VERSION}"
          "-DPUBLISHER=${MIRVEL_WINDOWS_COMPANY}" "-DCOPYRIGHT=${MIRVEL_WINDOWS_COPYRIGHT}"
          "-DEXE=$<TARGET_FILE:mirvel>" "-DLOADER=${MIRVEL_WEBVIEW2_LOADER_DLL}"
          "-DICON=${MIRVEL_ICON_ICO}" "-DLOGO=${_mirvel_logo}" "-DOUTFILE=${MIRVEL_SETUP_EXE}"
          ${_mirvel_nsi}
  DEPENDS mirvel ${_mirvel_nsi} ${MIRVEL_WEBVIEW2_LOADER_DLL} ${MIRVEL_ICON_ICO} ${_mirvel_logo}
  COMMENT "Packing the MIRVEL setup program"
  VERBATIM)
add_custom_target(mirvel_setup ALL DEPENDS ${MIRVEL_SETUP_EXE})
# Read by the installer test, which is declared before this file is included.
set_target_properties(mirvel_setup PROPERTIES MIRVEL_OUTPUT ${MIRVEL_SETUP_EXE})
