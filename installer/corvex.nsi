; The Windows installer of the Corvex tablet driver, built by `make dist` with
; NSIS from the 64-bit build folder (which also holds the 32-bit WinTab
; library as Movrel.32.dll).
;
;   makensis -DBIN=<build/win64/bin> -DOUTFILE=<setup.exe> -DVERSION=1.0.1.0 installer/corvex.nsi
;
; Silent use: "setup.exe /S" installs (optionally "/D=<folder>" last);
; "Uninstall.exe /S" removes what was installed and keeps each user's
; settings; "Uninstall.exe /S /REMOVESETTINGS" also removes the settings of
; the user who runs it.

Unicode true
ManifestSupportedOS all
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!include "LogicLib.nsh"
!include "x64.nsh"
!include "FileFunc.nsh"

!ifndef BIN
  !error "BIN must name the build's bin folder"
!endif
!ifndef OUTFILE
  !define OUTFILE "CorvexTabletDriver_Setup.exe"
!endif
!ifndef VERSION
  !define VERSION "1.0.1.0"
!endif

!define PRODUCT "Corvex Tablet Driver"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\CorvexTablet"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
; Where the WinTab library finds the service to start it (ServicePath).
!define INSTALL_KEY "Software\Corvex\Tablet"
!define LIBRARY "wintab32.dll"
; What was in a system folder before us; the uninstaller puts it back. The
; diagnose tool keeps its own backups as ".bak", so the two never meet.
!define KEPT "wintab32.dll.orig"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
; The folder the WinTab library looks in when the registry names none.
InstallDir "$PROGRAMFILES64\CorvexTablet"
ShowInstDetails show
ShowUninstDetails show
VIProductVersion "${VERSION}"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "CompanyName" "Corvex"
VIAddVersionKey "FileDescription" "${PRODUCT} installer"
VIAddVersionKey "LegalCopyright" "Copyright (c) Corvex"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; Ends the running programs of this session so their files can be replaced
; or removed, each found by its window's class: the settings window
; ("Veltrane") and the service's hidden window ("EVENT_MONITOR_APP"). The
; service saves a tablet's settings whenever they change, so nothing is lost.
!macro EndProgramsOf class
  StrCpy $R0 0
  ${Do}
    FindWindow $0 "${class}"
    ${If} $0 == 0
    ${OrIf} $R0 >= 20
      ${Break}
    ${EndIf}
    System::Call 'user32::GetWindowThreadProcessId(p r0, *i .r1)'
    System::Call 'kernel32::OpenProcess(i 0x100001, i 0, i r1) p .r2'
    ${If} $2 P<> 0
      System::Call 'kernel32::TerminateProcess(p r2, i 0)'
      System::Call 'kernel32::WaitForSingleObject(p r2, i 5000)'
      System::Call 'kernel32::CloseHandle(p r2)'
    ${EndIf}
    IntOp $R0 $R0 + 1
    Sleep 100
  ${Loop}
!macroend

!macro StopPrograms
  !insertmacro EndProgramsOf "Veltrane"
  !insertmacro EndProgramsOf "EVENT_MONITOR_APP"
!macroend

; Puts our library into the system folder $SYSDIR currently names, keeping a
; library that was there before us (once: an upgrade finds our own there and
; must not keep that instead of the original).
!macro PlaceLibrary source
  ${If} ${FileExists} "$SYSDIR\${LIBRARY}"
  ${AndIfNot} ${FileExists} "$SYSDIR\${KEPT}"
    ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "DisplayVersion"
    ${If} $0 == ""
      Rename "$SYSDIR\${LIBRARY}" "$SYSDIR\${KEPT}"
    ${EndIf}
  ${EndIf}
  SetOverwrite on
  File "/oname=$SYSDIR\${LIBRARY}" "${BIN}\${source}"
!macroend

!macro RestoreLibrary
  Delete "$SYSDIR\${LIBRARY}"
  ${If} ${FileExists} "$SYSDIR\${KEPT}"
    Rename "$SYSDIR\${KEPT}" "$SYSDIR\${LIBRARY}"
  ${EndIf}
!macroend

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_ICONSTOP "${PRODUCT} needs 64-bit Windows." /SD IDOK
    Abort
  ${EndIf}
  SetRegView 64
  ; An upgrade goes where the older version is.
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
    StrCpy $INSTDIR $0
  ${EndIf}
FunctionEnd

Section "Install"
  SetShellVarContext all
  !insertmacro StopPrograms

  SetOutPath "$INSTDIR"
  File "${BIN}\Doskary.exe"
  File "${BIN}\Veltrane.exe"
  File "${BIN}\DoskaryCtl.exe"
  File "${BIN}\Movrel.32.dll"
  File "${BIN}\Movrel.64.dll"
  SetOutPath "$INSTDIR\res"
  File "${BIN}\res\config_user.xml"
  File "${BIN}\res\config_default.xml"
  File "${BIN}\res\layout_panel.xml"
  SetOutPath "$INSTDIR\language"
  File "${BIN}\language\*.ini"
  SetOutPath "$INSTDIR"

  ; The 64-bit system folder, then (redirected for this 32-bit installer)
  ; the 32-bit one: $SYSDIR names each in turn.
  ${DisableX64FSRedirection}
  !insertmacro PlaceLibrary "Movrel.64.dll"
  ${EnableX64FSRedirection}
  !insertmacro PlaceLibrary "Movrel.32.dll"

  ; Both programs start at every user's log-on; the settings window waits in
  ; the notification area.
  WriteRegStr HKLM "${RUN_KEY}" "CorvexDoskary" '"$INSTDIR\Doskary.exe"'
  WriteRegStr HKLM "${RUN_KEY}" "CorvexVeltrane" '"$INSTDIR\Veltrane.exe" -hide'

  WriteRegStr HKLM "${INSTALL_KEY}" "ServicePath" "$INSTDIR\Doskary.exe"

  WriteUninstaller "$INSTDIR\Uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Corvex"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\Veltrane.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

Section "Uninstall"
  SetShellVarContext all
  !insertmacro StopPrograms

  DeleteRegValue HKLM "${RUN_KEY}" "CorvexDoskary"
  DeleteRegValue HKLM "${RUN_KEY}" "CorvexVeltrane"

  ${DisableX64FSRedirection}
  !insertmacro RestoreLibrary
  ${EnableX64FSRedirection}
  !insertmacro RestoreLibrary

  Delete "$INSTDIR\Doskary.exe"
  Delete "$INSTDIR\Veltrane.exe"
  Delete "$INSTDIR\DoskaryCtl.exe"
  Delete "$INSTDIR\Movrel.32.dll"
  Delete "$INSTDIR\Movrel.64.dll"
  Delete "$INSTDIR\res\config_user.xml"
  Delete "$INSTDIR\res\config_default.xml"
  Delete "$INSTDIR\res\layout_panel.xml"
  Delete "$INSTDIR\res\update.ini"
  RMDir "$INSTDIR\res"
  Delete "$INSTDIR\language\*.ini"
  RMDir "$INSTDIR\language"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  DeleteRegValue HKLM "${INSTALL_KEY}" "ServicePath"
  DeleteRegKey /ifempty HKLM "${INSTALL_KEY}"
  DeleteRegKey /ifempty HKLM "Software\Corvex"

  ; Each user's settings stay unless asked to go (only the running user's
  ; can be reached from here).
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/REMOVESETTINGS" $1
  ${IfNot} ${Errors}
    SetShellVarContext current
    RMDir /r "$LOCALAPPDATA\CorvexTablet"
  ${EndIf}
SectionEnd
