; MIRVEL's per-user setup program. cmake/MirvelWindowsInstaller.cmake runs
; makensis on it with the defines below; nothing here repeats a build setting.
;
; Exit codes (the installer and the uninstaller alike):
;   0 done, 1 cancelled by the user, 2 aborted by NSIS itself,
;   3 no WebView2 runtime (installer only), 4 MIRVEL is running.
;
; Switches: /S silent; /NOAUTOSTART leaves "Start MIRVEL when I sign in" off
; (an upgrade leaves it as the installed copy has it unless told so);
; the uninstaller takes /REMOVEPROFILE.

!ifndef APP_ID | VERSION | PUBLISHER | COPYRIGHT | EXE | LOADER | ICON | LOGO | OUTFILE
  !error "makensis needs -DAPP_ID -DVERSION -DPUBLISHER -DCOPYRIGHT -DEXE -DLOADER -DICON -DLOGO -DOUTFILE"
!endif
!if "${APP_ID}" == ""
  ; The uninstaller removes LocalAppData\<identifier> on request: never LocalAppData itself.
  !error "APP_ID is empty"
!endif

; A 64-bit setup program for a 64-bit client: no registry or folder
; redirection to think about, and 32-bit Windows refuses it before it runs.
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include LogicLib.nsh
!include FileFunc.nsh
!include Sections.nsh
!include MUI2.nsh
!include app_id_property.nsh

!define PRODUCT "MIRVEL"
!define WINDOW_CLASS "MIRVEL window"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP_ID}"
!define AUMID_KEY "Software\Classes\AppUserModelId\${APP_ID}"
!define WEBVIEW2_CLIENT "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW2_URL "https://developer.microsoft.com/microsoft-edge/webview2/"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"
; The meeting-link scheme (mirvel:…) and the start at sign-in, both per user.
!define SCHEME_KEY "Software\Classes\mirvel"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"

!define EXIT_NO_RUNTIME 3
!define EXIT_APP_RUNNING 4

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
ShowInstDetails nevershow
ShowUninstDetails nevershow
BrandingText "${PRODUCT} ${VERSION}"
SpaceTexts none

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 ProductName "${PRODUCT}"
VIAddVersionKey /LANG=1033 CompanyName "${PUBLISHER}"
VIAddVersionKey /LANG=1033 FileDescription "${PRODUCT} Setup"
VIAddVersionKey /LANG=1033 LegalCopyright "${COPYRIGHT}"
VIAddVersionKey /LANG=1033 FileVersion "${VERSION}"
VIAddVersionKey /LANG=1033 ProductVersion "${VERSION}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\MIRVEL.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Start ${PRODUCT}"

!insertmacro MUI_PAGE_WELCOME
!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!define MUI_COMPONENTSPAGE_TEXT_TOP "${PRODUCT} will be removed from this computer. Tick the box to remove your ${PRODUCT} data too; left unticked, it stays for a later install."
!define MUI_COMPONENTSPAGE_SMALLDESC
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; -- shared checks ----------------------------------------------------------

; MIRVEL hides its window when closed and only quits from its tray menu, so
; asking the window to close would not free the files: the user is asked.
; Silent runs cannot ask and leave everything as it is.
!macro REQUIRE_APP_CLOSED
  ${Do}
    FindWindow $0 "${WINDOW_CLASS}"
    ${If} $0 == 0
      ${Break}
    ${EndIf}
    ${If} ${Silent}
      SetErrorLevel ${EXIT_APP_RUNNING}
      Quit
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
      "${PRODUCT} is running.$\r$\n$\r$\nClick its icon in the notification area and choose Quit, then choose Retry." \
      IDRETRY retry_app_closed
    SetErrorLevel 1
    Quit
    retry_app_closed:
  ${Loop}
!macroend

; The command lines the registry gets name the program by its full path, so
; that a folder given with /D as "C:\x\..\y" is written as Windows resolves it.
!macro PROGRAM_PATH OUT
  GetFullPathName ${OUT} "$INSTDIR\MIRVEL.exe"
  ${If} ${OUT} == ""
    StrCpy ${OUT} "$INSTDIR\MIRVEL.exe"
  ${EndIf}
!macroend

; -- installer ----------------------------------------------------------------

; The runtime's documented version values: per machine (64-bit Windows keeps
; it under WOW6432Node) and per user. Empty or 0.0.0.0 means not installed.
Function HasWebView2Runtime
  Push $0
  SetRegView 64
  ReadRegStr $0 HKLM "SOFTWARE\WOW6432Node\${WEBVIEW2_CLIENT}" "pv"
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    ReadRegStr $0 HKCU "Software\${WEBVIEW2_CLIENT}" "pv"
  ${EndIf}
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    StrCpy $0 0
  ${Else}
    StrCpy $0 1
  ${EndIf}
  Exch $0
FunctionEnd

Function .onInit
  SetShellVarContext current
  Call HasWebView2Runtime
  Pop $0
  ${If} $0 == 0
    MessageBox MB_YESNO|MB_ICONSTOP \
      "${PRODUCT} needs the Microsoft Edge WebView2 Runtime, which is not installed on this computer, so ${PRODUCT} was not installed.$\r$\n$\r$\nInstall the Evergreen WebView2 Runtime from Microsoft (${WEBVIEW2_URL}), then run this setup again.$\r$\n$\r$\nOpen that page now?" \
      /SD IDNO IDNO +2
    ExecShell "open" "${WEBVIEW2_URL}"
    SetErrorLevel ${EXIT_NO_RUNTIME}
    Quit
  ${EndIf}
  Call ApplyAutostartSwitch
  !insertmacro REQUIRE_APP_CLOSED
FunctionEnd

Section "-Program"
  SetRegView 64
  SetOutPath "$INSTDIR"
  ; An upgrade writes over the same names; the profile folder is never touched.
  File "/oname=MIRVEL.exe" "${EXE}"
  File "/oname=WebView2Loader.dll" "${LOADER}"
  File "/oname=MIRVEL.png" "${LOGO}"
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  CreateShortcut "${SHORTCUT}" "$INSTDIR\MIRVEL.exe" "" "$INSTDIR\MIRVEL.exe" 0
  Push "${SHORTCUT}"
  Call SetShortcutAppId

  ; Toasts from an unpackaged program show under this name and icon.
  WriteRegStr HKCU "${AUMID_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${AUMID_KEY}" "IconUri" "$INSTDIR\MIRVEL.png"

  ; Meeting links open in MIRVEL; the client checks the link it is given.
  !insertmacro PROGRAM_PATH $1
  DeleteRegKey HKCU "${SCHEME_KEY}"
  WriteRegStr HKCU "${SCHEME_KEY}" "" "URL:${PRODUCT} meeting link"
  WriteRegStr HKCU "${SCHEME_KEY}" "URL Protocol" ""
  WriteRegStr HKCU "${SCHEME_KEY}\DefaultIcon" "" '"$1",0'
  WriteRegStr HKCU "${SCHEME_KEY}\shell\open\command" "" '"$1" "%1"'

  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\MIRVEL.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Start ${PRODUCT} when I sign in" Autostart
  !insertmacro PROGRAM_PATH $1
  WriteRegStr HKCU "${RUN_KEY}" "${APP_ID}" '"$1" --background'
SectionEnd

; After the section, whose index it needs. An upgrade keeps the choice made
; before: a copy installed without the start at sign-in stays without it.
Function ApplyAutostartSwitch
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/NOAUTOSTART" $1
  ${IfNot} ${Errors}
    !insertmacro UnselectSection ${Autostart}
  ${EndIf}
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "DisplayName"
  ReadRegStr $1 HKCU "${RUN_KEY}" "${APP_ID}"
  ${If} $0 != ""
  ${AndIf} $1 == ""
    !insertmacro UnselectSection ${Autostart}
  ${EndIf}
FunctionEnd

; Unticked (or /NOAUTOSTART) on an upgrade: a start at sign-in chosen before goes.
Section "-Autostart off"
  ${IfNot} ${SectionIsSelected} ${Autostart}
    DeleteRegValue HKCU "${RUN_KEY}" "${APP_ID}"
  ${EndIf}
SectionEnd

; Gives the shortcut on the stack the property System.AppUserModel.ID, so the
; shell ties the program's toasts and taskbar button to it. COM through the
; System plug-in: Debian's NSIS has no plug-in for it.
Function SetShortcutAppId
  Exch $R0
  Push $R1
  Push $R2
  Push $R3
  Push $R4
  Push $R5
  Push $R6
  ; CLSID_ShellLink, IID_IShellLinkW
  System::Call 'ole32::CoCreateInstance(g "{00021401-0000-0000-C000-000000000046}", p 0, i 1, \
                g "{000214F9-0000-0000-C000-000000000046}", *p .R1) i .R6'
  ${If} $R6 = 0
    ; IPersistFile: Load is method 5, Save 6.
    System::Call '$R1->0(g "{0000010B-0000-0000-C000-000000000046}", *p .R2) i .R6'
    ${If} $R6 = 0
      System::Call '$R2->5(w R0, i 2) i .R6'
      ; IPropertyStore: SetValue is method 6, Commit 7.
      System::Call '$R1->0(g "{886D8EEB-8CF2-4446-8D02-CDBA1DBDCF99}", *p .R3) i .R6'
      ${If} $R6 = 0
        !insertmacro ALLOC_APP_ID_PROPERTY "${APP_ID}" R4 R5 R0
        System::Call '$R3->6(p R4, p R0) i .R6'
        ${If} $R6 = 0
          System::Call '$R3->7() i .R6'
        ${EndIf}
        ${If} $R6 = 0
          System::Call '$R2->6(p 0, i 1) i .R6'
        ${EndIf}
        !insertmacro FREE_APP_ID_PROPERTY $R4 $R5 $R0
        System::Call '$R3->2()'
      ${EndIf}
      System::Call '$R2->2()'
    ${EndIf}
    System::Call '$R1->2()'
  ${EndIf}
  ${If} $R6 <> 0
    DetailPrint "The shortcut's application identity could not be set ($R6)."
  ${EndIf}
  Pop $R6
  Pop $R5
  Pop $R4
  Pop $R3
  Pop $R2
  Pop $R1
  Pop $R0
FunctionEnd

; -- uninstaller --------------------------------------------------------------

Section "-un.Program"
  SetRegView 64
  ; While the program file is still there to resolve.
  !insertmacro PROGRAM_PATH $1
  ; Only what the installer wrote: a folder chosen with /D may hold other files.
  Delete "${SHORTCUT}"
  Delete "$INSTDIR\MIRVEL.exe"
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\MIRVEL.png"
  ; The uninstaller that started this copy of itself may still be ending;
  ; its file can go once it has.
  ${For} $0 1 20
    Delete "$INSTDIR\Uninstall.exe"
    ${IfNot} ${FileExists} "$INSTDIR\Uninstall.exe"
      ${Break}
    ${EndIf}
    Sleep 250
  ${Next}
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${AUMID_KEY}"
  ; The scheme and the sign-in entry go only while they still start this copy:
  ; another program (or another MIRVEL folder) may have taken them since.
  ReadRegStr $0 HKCU "${SCHEME_KEY}\shell\open\command" ""
  ${If} $0 == '"$1" "%1"'
    DeleteRegKey HKCU "${SCHEME_KEY}"
  ${EndIf}
  ReadRegStr $0 HKCU "${RUN_KEY}" "${APP_ID}"
  ${If} $0 == '"$1" --background'
    DeleteRegValue HKCU "${RUN_KEY}" "${APP_ID}"
  ${EndIf}
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd

Section /o "un.Your ${PRODUCT} data" UninstallProfile
  RMDir /r "$LOCALAPPDATA\${APP_ID}"
SectionEnd

!insertmacro MUI_UNFUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${UninstallProfile} \
    "Your sign-in, cookies and page storage ($LOCALAPPDATA\${APP_ID})."
!insertmacro MUI_UNFUNCTION_DESCRIPTION_END

Function un.onInit
  SetShellVarContext current
  ; Silent removal keeps the profile unless asked for with /REMOVEPROFILE.
  ${un.GetParameters} $0
  ClearErrors
  ${un.GetOptions} $0 "/REMOVEPROFILE" $1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${UninstallProfile}
  ${EndIf}
  !insertmacro REQUIRE_APP_CLOSED
FunctionEnd
