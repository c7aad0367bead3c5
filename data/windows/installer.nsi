; The Windows installer of the client, built on Linux with Debian's NSIS by
; scripts/package. A per-user install, as a user without administrator
; rights can run it: the program under %LOCALAPPDATA%\Programs, a Start menu
; entry, and an uninstaller listed in the user's installed apps. /S installs
; and uninstalls silently.
;   makensis -DSTAGE=<folder with the files> -DICON=<.ico> -DOUTFILE=<setup.exe> installer.nsi
;
; Upgrades in place: an installed version older than this one is replaced
; where it is (a running client is closed first, after the user's "OK"
; unless silent); a newer one is left alone and the installer stops with
; exit code 2. The user's data (%LOCALAPPDATA%\Velorin Duvoru: the web
; session and cache) is never touched, not by an upgrade and not by the
; uninstaller, which says where it is.
; 64-bit, as the client is (and as wine64 without its 32-bit half runs it).
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include LogicLib.nsh
!include WordFunc.nsh
!include WinMessages.nsh

!define NAME "Velorin Duvoru"
!define APP_ID "dev.velorin.Duvoru"
!define EXE "velorin-duvoru.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP_ID}"
; The version is the program's own, read from its version resource, so that
; the installer can never name, register or compare another.
!getdllversion "${STAGE}\${EXE}" PROGRAM_
!if "${PROGRAM_4}" != "0"
  !error "${EXE} has the version ${PROGRAM_1}.${PROGRAM_2}.${PROGRAM_3}.${PROGRAM_4}; expected X.Y.Z.0"
!endif
!define VERSION "${PROGRAM_1}.${PROGRAM_2}.${PROGRAM_3}"

Name "${NAME}"
OutFile "${OUTFILE}"
Icon "${ICON}"
UninstallIcon "${ICON}"
InstallDir "$LOCALAPPDATA\Programs\${NAME}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${NAME}"
VIAddVersionKey "FileDescription" "${NAME} installer"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "CompanyName" "Velorin"
VIAddVersionKey "LegalCopyright" "2026 Velorin"
UninstallText "This removes ${NAME} from $INSTDIR. Your sign-in and the client's data in $LOCALAPPDATA\${NAME} stay; delete that folder afterwards to remove them too."

; The version installed now, empty if none: the program's own version
; resource in the folder the uninstall entry names.
Var Installed

Page directory SkipOnUpgrade
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; The client's windows are of its class: each is asked to close as if the
; user closed it, and the program file is then waited for until it can be
; replaced. Asks first when not silent; "Cancel" ends the installer.
!macro CLOSE_RUNNING_CLIENT un
Function ${un}CloseRunningClient
  FindWindow $0 "${APP_ID}"
  ${If} $0 = 0
    Return
  ${EndIf}
  MessageBox MB_OKCANCEL|MB_ICONINFORMATION "${NAME} is open. Close it to continue? You stay signed in." \
    /SD IDOK IDOK close
  SetErrorLevel 1
  Quit
close:
  StrCpy $1 0
  ${Do}
    FindWindow $0 "${APP_ID}"
    ${If} $0 <> 0
      SendMessage $0 ${WM_CLOSE} 0 0 /TIMEOUT=2000
    ${EndIf}
    ClearErrors
    FileOpen $2 "$INSTDIR\${EXE}" a
    ${IfNot} ${Errors}
      FileClose $2
      ${If} $0 = 0
        ${Break}
      ${EndIf}
    ${EndIf}
    IntOp $1 $1 + 1
    ${If} $1 > 150
      MessageBox MB_ICONSTOP|MB_OK "${NAME} did not close. Close it and run this again." /SD IDOK
      SetErrorLevel 2
      Quit
    ${EndIf}
    Sleep 200
  ${Loop}
FunctionEnd
!macroend
!insertmacro CLOSE_RUNNING_CLIENT ""
!insertmacro CLOSE_RUNNING_CLIENT "un."

Function .onInit
  SetShellVarContext current
  StrCpy $Installed ""
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 == ""
  ${OrIfNot} ${FileExists} "$0\${EXE}"
    Return
  ${EndIf}
  ClearErrors
  GetDLLVersion "$0\${EXE}" $1 $2
  ${If} ${Errors}
    Return
  ${EndIf}
  IntOp $3 $1 >> 16
  IntOp $3 $3 & 0xFFFF
  IntOp $4 $1 & 0xFFFF
  IntOp $5 $2 >> 16
  IntOp $5 $5 & 0xFFFF
  StrCpy $Installed "$3.$4.$5"
  ; 0: the same, 1: the installed one is newer, 2: this one is newer.
  ${VersionCompare} "$Installed" "${VERSION}" $6
  ${If} $6 = 1
    MessageBox MB_ICONSTOP|MB_OK "${NAME} $Installed is installed, which is newer than this installer's ${VERSION}. \
      It stays as it is." /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
  ; Upgraded where it is.
  StrCpy $INSTDIR $0
FunctionEnd

Function SkipOnUpgrade
  ${If} $Installed != ""
    Abort
  ${EndIf}
FunctionEnd

Section "Install"
  SetShellVarContext current
  ${If} $Installed != ""
    Call CloseRunningClient
  ${EndIf}
  SetOverwrite on
  SetOutPath "$INSTDIR"
  File "${STAGE}\${EXE}"
  File "${STAGE}\WebView2Loader.dll"
  ; The licences as this version ships them, none left of an earlier one.
  RMDir /r "$INSTDIR\licenses"
  SetOutPath "$INSTDIR\licenses"
  File /r "${STAGE}\licenses\*"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortCut "$SMPROGRAMS\${NAME}.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Velorin"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

; Only the files this installer put there: the user's data stays, as it does
; when the Linux package is removed, and so does anything else in the folder.
Section "Uninstall"
  SetShellVarContext current
  Call un.CloseRunningClient
  Delete "$SMPROGRAMS\${NAME}.lnk"
  Delete "$INSTDIR\${EXE}"
  Delete "$INSTDIR\WebView2Loader.dll"
  RMDir /r "$INSTDIR\licenses"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
