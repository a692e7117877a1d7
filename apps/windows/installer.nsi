; The dgpeek installer, made with Debian's makensis by `make windows-installer`:
;   makensis -DVERSION=V -DSTAGE=DIR -DOUTFILE=FILE installer.nsi
; STAGE holds what is installed: the programs, dg2thumb.dll, dgpeek-open.exe, dgpeek.ico,
; README-windows.txt, man\ and samples\.
;
; For the user alone by default (no administrator rights: %LOCALAPPDATA%\Programs\dgpeek, the
; user's registry and PATH); for all users when run elevated (Program Files, the machine's
; registry and PATH), unless /CURRENTUSER is given. /S installs silently, /D=DIR picks the folder.
; The uninstaller, listed in Apps & features, removes every file and key the installer made.
Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include LogicLib.nsh
!include FileFunc.nsh
!include StrFunc.nsh
!include WinMessages.nsh
!include MUI2.nsh

${Using:StrFunc} StrStr
${Using:StrFunc} UnStrRep

; makensis works in the script's folder.
!searchparse /file "clsid.h" `#define DG2THUMB_CLSID_TEXT L"` CLSID `"`

!define PRODUCT "dgpeek"
!define PROGID "dgpeek.dg2"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\dgpeek"
; The shell's key for a type's thumbnail provider (IThumbnailProvider's interface identifier).
!define THUMBNAIL_KEY "{e357fccd-a995-4576-b01f-234630154e96}"
!define MACHINE_ENVIRONMENT "SYSTEM\CurrentControlSet\Control\Session Manager\Environment"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
BrandingText "${PRODUCT} ${VERSION}"

Var AllUsers

!define MUI_ICON "${STAGE}/dgpeek.ico"
!define MUI_UNICON "${STAGE}/dgpeek.ico"
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\README-windows.txt"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; $AllUsers 1 (the machine's folders and registry) or 0 (the user's).
!macro ChooseContext
  ${If} $AllUsers == 1
    SetShellVarContext all
  ${Else}
    SetShellVarContext current
  ${EndIf}
!macroend

Function .onInit
  SetRegView 64
  StrCpy $AllUsers 0
  UserInfo::GetAccountType
  Pop $0
  ${GetParameters} $1
  ClearErrors
  ${GetOptions} $1 "/CURRENTUSER" $2
  ${If} ${Errors}
  ${AndIf} $0 == "Admin"
    StrCpy $AllUsers 1
  ${EndIf}
  !insertmacro ChooseContext
  ${If} $INSTDIR == ""
    ${If} $AllUsers == 1
      StrCpy $INSTDIR "$PROGRAMFILES64\${PRODUCT}"
    ${Else}
      StrCpy $INSTDIR "$LOCALAPPDATA\Programs\${PRODUCT}"
    ${EndIf}
  ${EndIf}
FunctionEnd

; The install folder at the end of the PATH of the user or of the machine, once. NSIS strings
; hold NSIS_MAX_STRLEN characters: a PATH that long is left alone, with a note.
Function AddToPath
  ${If} $AllUsers == 1
    ReadRegStr $0 HKLM "${MACHINE_ENVIRONMENT}" "Path"
  ${Else}
    ReadRegStr $0 HKCU "Environment" "Path"
  ${EndIf}
  ${StrStr} $1 ";$0;" ";$INSTDIR;"
  ${If} $1 != ""
    Return
  ${EndIf}
  StrLen $1 "$0;$INSTDIR"
  ${If} $1 >= ${NSIS_MAX_STRLEN}
    DetailPrint "PATH is too long to be changed here: add $INSTDIR to it yourself"
    Return
  ${EndIf}
  ${If} $0 == ""
    StrCpy $0 "$INSTDIR"
  ${Else}
    StrCpy $1 $0 "" -1
    ${If} $1 == ";"
      StrCpy $0 "$0$INSTDIR"
    ${Else}
      StrCpy $0 "$0;$INSTDIR"
    ${EndIf}
  ${EndIf}
  ${If} $AllUsers == 1
    WriteRegExpandStr HKLM "${MACHINE_ENVIRONMENT}" "Path" $0
  ${Else}
    WriteRegExpandStr HKCU "Environment" "Path" $0
  ${EndIf}
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
FunctionEnd

Section
  SetOutPath "$INSTDIR"
  File /r "${STAGE}/*"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; .dg2: the type, "Open" through dgpeek-open.exe (the file in dgpeek's window, S saving beside
  ; it or into Pictures), the icon and the thumbnail handler.
  WriteRegStr SHCTX "Software\Classes\.dg2" "" "${PROGID}"
  WriteRegStr SHCTX "Software\Classes\.dg2" "Content Type" "image/x-dg2"
  WriteRegStr SHCTX "Software\Classes\.dg2" "PerceivedType" "image"
  WriteRegStr SHCTX "Software\Classes\.dg2\OpenWithProgids" "${PROGID}" ""
  WriteRegStr SHCTX "Software\Classes\.dg2\ShellEx\${THUMBNAIL_KEY}" "" "${CLSID}"
  WriteRegStr SHCTX "Software\Classes\${PROGID}" "" "DG2 picture"
  WriteRegStr SHCTX "Software\Classes\${PROGID}\DefaultIcon" "" "$INSTDIR\dgpeek.ico"
  WriteRegStr SHCTX "Software\Classes\${PROGID}\shell\open\command" "" \
    '"$INSTDIR\dgpeek-open.exe" "%1"'
  WriteRegStr SHCTX "Software\Classes\CLSID\${CLSID}" "" "dgpeek DG2 thumbnail handler"
  WriteRegStr SHCTX "Software\Classes\CLSID\${CLSID}\InprocServer32" "" "$INSTDIR\dg2thumb.dll"
  WriteRegStr SHCTX "Software\Classes\CLSID\${CLSID}\InprocServer32" "ThreadingModel" "Apartment"

  ${If} $AllUsers == 1
    StrCpy $0 "/ALLUSERS"
  ${Else}
    StrCpy $0 "/CURRENTUSER"
  ${EndIf}
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT} ${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${PRODUCT}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\dgpeek.ico"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe" $0'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" $0 /S'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $1 $2 $3
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" $1

  Call AddToPath
  ; SHCNE_ASSOCCHANGED: Explorer reads the associations again.
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd

Function un.onInit
  SetRegView 64
  StrCpy $AllUsers 0
  ${GetParameters} $1
  ClearErrors
  ${GetOptions} $1 "/ALLUSERS" $2
  ${IfNot} ${Errors}
    UserInfo::GetAccountType
    Pop $0
    ${If} $0 != "Admin"
      MessageBox MB_ICONSTOP "${PRODUCT} was installed for all users: uninstall it as an administrator." /SD IDOK
      Abort
    ${EndIf}
    StrCpy $AllUsers 1
  ${EndIf}
  !insertmacro ChooseContext
FunctionEnd

; The install folder out of the PATH; a PATH left empty is removed.
Function un.RemoveFromPath
  ${If} $AllUsers == 1
    ReadRegStr $0 HKLM "${MACHINE_ENVIRONMENT}" "Path"
  ${Else}
    ReadRegStr $0 HKCU "Environment" "Path"
  ${EndIf}
  ${UnStrRep} $1 ";$0;" ";$INSTDIR;" ";"
  ${If} $1 == ";$0;"
    Return
  ${EndIf}
  StrCpy $1 $1 "" 1
  StrCpy $1 $1 -1
  ${If} $AllUsers == 1
    WriteRegExpandStr HKLM "${MACHINE_ENVIRONMENT}" "Path" $1
  ${ElseIf} $1 == ""
    DeleteRegValue HKCU "Environment" "Path"
  ${Else}
    WriteRegExpandStr HKCU "Environment" "Path" $1
  ${EndIf}
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
FunctionEnd

Section Uninstall
  ; .dg2 is left to another program that took it over since; only this program's parts go.
  ReadRegStr $0 SHCTX "Software\Classes\.dg2" ""
  ${If} $0 == "${PROGID}"
    DeleteRegValue SHCTX "Software\Classes\.dg2" ""
    DeleteRegValue SHCTX "Software\Classes\.dg2" "Content Type"
    DeleteRegValue SHCTX "Software\Classes\.dg2" "PerceivedType"
  ${EndIf}
  ReadRegStr $0 SHCTX "Software\Classes\.dg2\ShellEx\${THUMBNAIL_KEY}" ""
  ${If} $0 == "${CLSID}"
    DeleteRegKey SHCTX "Software\Classes\.dg2\ShellEx\${THUMBNAIL_KEY}"
  ${EndIf}
  DeleteRegValue SHCTX "Software\Classes\.dg2\OpenWithProgids" "${PROGID}"
  DeleteRegKey /ifempty SHCTX "Software\Classes\.dg2\OpenWithProgids"
  DeleteRegKey /ifempty SHCTX "Software\Classes\.dg2\ShellEx"
  DeleteRegKey /ifempty SHCTX "Software\Classes\.dg2"
  DeleteRegKey SHCTX "Software\Classes\${PROGID}"
  DeleteRegKey SHCTX "Software\Classes\CLSID\${CLSID}"
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
  Call un.RemoveFromPath
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'

  ; The installed files by name: the folder may hold the user's own files too.
  Delete "$INSTDIR\dgpeek.exe"
  Delete "$INSTDIR\dgpeek-vm.exe"
  Delete "$INSTDIR\dg2.exe"
  Delete "$INSTDIR\dgpeek-open.exe"
  Delete /REBOOTOK "$INSTDIR\dg2thumb.dll"
  Delete "$INSTDIR\dgpeek.ico"
  Delete "$INSTDIR\README-windows.txt"
  Delete "$INSTDIR\man\*.txt"
  Delete "$INSTDIR\man\*.html"
  RMDir "$INSTDIR\man"
  Delete "$INSTDIR\samples\*.dg2"
  Delete "$INSTDIR\samples\README.txt"
  RMDir "$INSTDIR\samples"
  Delete "$INSTDIR\uninstall.exe"
  RMDir /REBOOTOK "$INSTDIR"
SectionEnd
