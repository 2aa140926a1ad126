; The property System.AppUserModel.ID as IPropertyStore::SetValue takes it,
; built with the System plug-in: PKEY_AppUserModel_ID (format id, 5) and a
; PROPVARIANT of type VT_LPWSTR (31) pointing at the identifier. The three
; blocks go back with FREE_APP_ID_PROPERTY (given the variables). Shared with the installer test,
; which reads the value back from a memory property store.
!macro ALLOC_APP_ID_PROPERTY IDENTIFIER KEY TEXT VALUE
  System::Call '*(g "{9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}", i 5) p .${KEY}'
  System::Call '*(&w64 "${IDENTIFIER}") p .${TEXT}'
  System::Call '*(&i2 31, &i2 0, &i2 0, &i2 0, p ${TEXT}, p 0) p .${VALUE}'
!macroend

!macro FREE_APP_ID_PROPERTY KEY TEXT VALUE
  System::Free ${VALUE}
  System::Free ${TEXT}
  System::Free ${KEY}
!macroend
