; Test program: sets System.AppUserModel.ID in a memory property store with
; the setup program's own macro and writes back what the store holds, as
; "<SetValue result> <GetValue result> <type> <text>", to the file named on
; the command line. Wine keeps no shortcut properties; its memory store does.
!ifndef APP_ID | INSTALLER_DIR | OUTFILE
  !error "makensis needs -DAPP_ID -DINSTALLER_DIR -DOUTFILE"
!endif
Target amd64-unicode
RequestExecutionLevel user
SilentInstall silent
OutFile "${OUTFILE}"
!include LogicLib.nsh
!include FileFunc.nsh
!include "${INSTALLER_DIR}/app_id_property.nsh"

Section
  ${GetParameters} $9
  StrCpy $R6 "-"
  StrCpy $R7 "-"
  StrCpy $R8 "-"
  StrCpy $R9 "-"
  ; IID_IPropertyStore
  System::Call 'propsys::PSCreateMemoryPropertyStore(g "{886D8EEB-8CF2-4446-8D02-CDBA1DBDCF99}", *p .R1) i .R6'
  ${If} $R6 = 0
    !insertmacro ALLOC_APP_ID_PROPERTY "${APP_ID}" R4 R5 R0
    System::Call '$R1->6(p R4, p R0) i .R6'
    System::Call '*(l 0, l 0, l 0) p .R2'
    System::Call '$R1->5(p R4, p R2) i .R7'
    System::Call '*$R2(&i2 .R8, &i2, &i2, &i2, w .R9)'
    System::Call 'ole32::PropVariantClear(p R2)'
    System::Free $R2
    !insertmacro FREE_APP_ID_PROPERTY $R4 $R5 $R0
    System::Call '$R1->2()'
  ${EndIf}
  FileOpen $0 $9 w
  FileWrite $0 "$R6 $R7 $R8 $R9"
  FileClose $0
SectionEnd
