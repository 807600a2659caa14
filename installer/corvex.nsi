; The Windows installer of the Corvex tablet driver, built by `make dist` with
; NSIS from the 64-bit build folder (which also holds the 32-bit WinTab
; library as Movrel.32.dll, and CorvexSetup.exe, the helper the installer and
; the uninstaller carry).
;
;   makensis -DBIN=<build/win64/bin> -DOUTFILE=<setup.exe> -DVERSION=1.0.1.0 \
;            -DSHA32=<sha-256 of Movrel.32.dll> -DSHA64=<sha-256 of Movrel.64.dll> installer/corvex.nsi
;
; Silent use: "setup.exe /S" installs (optionally "/D=<folder>" last) or
; upgrades and repairs an installation where it is; "/ALLOWDOWNGRADE" lets an
; older version replace a newer one. "Uninstall.exe /S" removes what was
; installed and keeps each user's settings; "/REMOVESETTINGS" also removes
; the settings of the user who runs it.
;
; Exit codes: 0 done; 3010 done, but a file in use is replaced (or removed)
; when Windows restarts; 1638 a newer version is installed; 2 nothing or not
; everything could be installed (a folder refused, a file that could not be
; written).

Unicode true
ManifestSupportedOS all
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!include "LogicLib.nsh"
!include "x64.nsh"
!include "FileFunc.nsh"
!include "WordFunc.nsh"

!ifndef BIN
  !error "BIN must name the build's bin folder"
!endif
!ifndef SHA32
  !error "SHA32 must give the SHA-256 of Movrel.32.dll (make-installer.sh does)"
!endif
!ifndef SHA64
  !error "SHA64 must give the SHA-256 of Movrel.64.dll (make-installer.sh does)"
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
; Where the WinTab library finds the service to start it (ServicePath), and
; the digests of the libraries this installation put in the system folders.
!define INSTALL_KEY "Software\Corvex\Tablet"
!define HELPER "CorvexSetup.exe"
; Every file is unpacked here, inside the installation folder, and moved to
; its place from here: one in use then waits for the next restart.
!define STAGING "~setup"
; The settings window, from the Start menu of every user.
!define SHORTCUT "$SMPROGRAMS\Corvex Tablet.lnk"
!define HELP_LINK "https://www.corvextablet.com/forum/"
!define ABOUT_LINK "https://www.corvextablet.com/"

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

; The installation being upgraded or repaired; empty on a first install.
Var Registered
; 1 when a file in use is replaced or removed at the next restart.
Var Restart

Page directory SkipDirectoryWhenInstalled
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

; Runs the helper with the arguments, its lines going to the details; its
; exit code in $0.
!macro Helper arguments
  nsExec::ExecToLog '"$PLUGINSDIR\${HELPER}" ${arguments}'
  Pop $0
!macroend

; After a step that places files: one in use waits for the restart; any
; other failure stops the installation (nothing is reported as done that
; was left behind).
!macro Placed what
  ${If} $0 == 3010
    StrCpy $Restart 1
  ${ElseIf} $0 != 0
    MessageBox MB_ICONSTOP "${what} could not be installed; the details say why." /SD IDOK
    SetErrorLevel 2
    Abort
  ${EndIf}
!macroend

; Says that a restart completes the work, offers it, and ends with 3010.
!macro RestartNeeded what
  ${If} $Restart == 1
    SetRebootFlag true
    SetErrorLevel 3010
    DetailPrint "Some files are in use; ${what} is complete when Windows restarts."
    MessageBox MB_YESNO|MB_ICONINFORMATION \
      "Some files are in use by running programs. ${what} is complete when Windows restarts.$\n$\nRestart now?" \
      /SD IDNO IDNO +2
    Reboot
  ${EndIf}
!macroend

Function SkipDirectoryWhenInstalled
  ; An upgrade or repair goes where the installation is.
  ${If} $Registered != ""
    Abort
  ${EndIf}
FunctionEnd

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_ICONSTOP "${PRODUCT} needs 64-bit Windows." /SD IDOK
    Abort
  ${EndIf}
  SetRegView 64
  ReadRegStr $Registered HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $Registered != ""
    StrCpy $INSTDIR $Registered
  ${EndIf}
  ; An older version replaces a newer one only when asked to.
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "DisplayVersion"
  ${If} $0 != ""
    ${VersionCompare} "${VERSION}" "$0" $1
    ${GetParameters} $2
    ClearErrors
    ${GetOptions} $2 "/ALLOWDOWNGRADE" $3
    ${If} $1 == 2
    ${AndIf} ${Errors}
      MessageBox MB_ICONSTOP "${PRODUCT} $0 is installed, newer than this installer's ${VERSION}.$\n$\nTo install the older version over it, run this installer with /ALLOWDOWNGRADE." /SD IDOK
      SetErrorLevel 1638
      Abort
    ${EndIf}
  ${EndIf}
FunctionEnd

Section "Install"
  SetShellVarContext all
  StrCpy $Restart 0
  InitPluginsDir
  File "/oname=$PLUGINSDIR\${HELPER}" "${BIN}\${HELPER}"

  ; The folder's programs run at every log-on: only administrators and the
  ; system may write there, from before the first file goes in (and again
  ; on every upgrade). A folder that already holds others' files is refused.
  !insertmacro Helper 'secure-folder "$INSTDIR" "$Registered"'
  ${If} $0 != 0
    MessageBox MB_ICONSTOP "$INSTDIR cannot hold ${PRODUCT}: choose a new or empty folder." /SD IDOK
    SetErrorLevel 2
    Abort
  ${EndIf}

  !insertmacro StopPrograms

  RMDir /r "$INSTDIR\${STAGING}"
  SetOutPath "$INSTDIR\${STAGING}"
  File "${BIN}\Doskary.exe"
  File "${BIN}\Veltrane.exe"
  File "${BIN}\CorvexRepair.exe"
  File "${BIN}\DoskaryCtl.exe"
  File "${BIN}\Movrel.32.dll"
  File "${BIN}\Movrel.64.dll"
  ; The installer stays beside the programs for repairs from Apps & Features
  ; (unless that is where it runs from).
  ${If} "$EXEPATH" != "$INSTDIR\Setup.exe"
    CopyFiles /SILENT "$EXEPATH" "$INSTDIR\${STAGING}\Setup.exe"
  ${EndIf}
  SetOutPath "$INSTDIR\${STAGING}\res"
  File "${BIN}\res\config_user.xml"
  File "${BIN}\res\config_default.xml"
  File "${BIN}\res\layout_panel.xml"
  SetOutPath "$INSTDIR\${STAGING}\language"
  File "${BIN}\language\*.ini"
  SetOutPath "$INSTDIR"

  ; The WinTab library into the 64-bit and the 32-bit system folder, kept
  ; beside another product's found there, replacing only a library of ours.
  ReadRegStr $1 HKLM "${INSTALL_KEY}" "Library64Sha256"
  !insertmacro Helper 'place-library "$INSTDIR\${STAGING}\Movrel.64.dll" "$WINDIR\System32" ${SHA64} "$1"'
  !insertmacro Placed "The 64-bit WinTab library"
  ReadRegStr $1 HKLM "${INSTALL_KEY}" "Library32Sha256"
  !insertmacro Helper 'place-library "$INSTDIR\${STAGING}\Movrel.32.dll" "$WINDIR\SysWOW64" ${SHA32} "$1"'
  !insertmacro Placed "The 32-bit WinTab library"
  WriteRegStr HKLM "${INSTALL_KEY}" "Library64Sha256" "${SHA64}"
  WriteRegStr HKLM "${INSTALL_KEY}" "Library32Sha256" "${SHA32}"

  !insertmacro Helper 'commit "$INSTDIR\${STAGING}" "$INSTDIR"'
  !insertmacro Placed "${PRODUCT}"

  ; Both programs start at every user's log-on; the settings window waits in
  ; the notification area.
  WriteRegStr HKLM "${RUN_KEY}" "CorvexDoskary" '"$INSTDIR\Doskary.exe"'
  WriteRegStr HKLM "${RUN_KEY}" "CorvexVeltrane" '"$INSTDIR\Veltrane.exe" -hide'
  WriteRegStr HKLM "${INSTALL_KEY}" "ServicePath" "$INSTDIR\Doskary.exe"
  CreateShortcut "${SHORTCUT}" "$INSTDIR\Veltrane.exe" "" "$INSTDIR\Veltrane.exe" 0 SW_SHOWNORMAL "" \
    "The tablet's settings"

  WriteUninstaller "$INSTDIR\Uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Corvex"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\Veltrane.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "HelpLink" "${HELP_LINK}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "URLInfoAbout" "${ABOUT_LINK}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  ; Modify and repair run the kept installer again, which repairs in place.
  WriteRegStr HKLM "${UNINSTALL_KEY}" "ModifyPath" '"$INSTDIR\Setup.exe"'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 0
  ${GetSize} "$INSTDIR" "/S=0K" $1 $2 $3
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $1

  ; The tablet works now, not only after the next log-on: both programs start
  ; for the user logged on, with that user's rights rather than the
  ; installer's. Without a desktop (an installation by a deployment tool)
  ; they start at the next log-on.
  !insertmacro Helper 'start-as-user "$INSTDIR\Doskary.exe"'
  !insertmacro Helper 'start-as-user "$INSTDIR\Veltrane.exe" -hide'

  !insertmacro RestartNeeded "The installation"
SectionEnd

Function un.onInit
  SetRegView 64
  InitPluginsDir
  File "/oname=$PLUGINSDIR\${HELPER}" "${BIN}\${HELPER}"
FunctionEnd

; After a step that removes files: one in use goes at the next restart; one
; that cannot go is said, and the uninstaller ends with 2.
!macro Removed what
  ${If} $0 == 3010
    StrCpy $Restart 1
  ${ElseIf} $0 != 0
    DetailPrint "${what} could not be removed."
    SetErrorLevel 2
  ${EndIf}
!macroend

Section "Uninstall"
  SetShellVarContext all
  StrCpy $Restart 0
  !insertmacro StopPrograms

  DeleteRegValue HKLM "${RUN_KEY}" "CorvexDoskary"
  DeleteRegValue HKLM "${RUN_KEY}" "CorvexVeltrane"

  ; Only our own library leaves the system folders; what was there before
  ; it comes back.
  ReadRegStr $1 HKLM "${INSTALL_KEY}" "Library64Sha256"
  !insertmacro Helper 'restore-library "$WINDIR\System32" ${SHA64} "$1"'
  !insertmacro Removed "The 64-bit WinTab library"
  ReadRegStr $1 HKLM "${INSTALL_KEY}" "Library32Sha256"
  !insertmacro Helper 'restore-library "$WINDIR\SysWOW64" ${SHA32} "$1"'
  !insertmacro Removed "The 32-bit WinTab library"

  Delete "${SHORTCUT}"
  Delete /REBOOTOK "$INSTDIR\Doskary.exe"
  Delete /REBOOTOK "$INSTDIR\Veltrane.exe"
  Delete /REBOOTOK "$INSTDIR\CorvexRepair.exe"
  Delete /REBOOTOK "$INSTDIR\DoskaryCtl.exe"
  Delete /REBOOTOK "$INSTDIR\Movrel.32.dll"
  Delete /REBOOTOK "$INSTDIR\Movrel.64.dll"
  Delete /REBOOTOK "$INSTDIR\Setup.exe"
  Delete /REBOOTOK "$INSTDIR\res\config_user.xml"
  Delete /REBOOTOK "$INSTDIR\res\config_default.xml"
  Delete /REBOOTOK "$INSTDIR\res\layout_panel.xml"
  Delete /REBOOTOK "$INSTDIR\res\update.ini"
  RMDir /REBOOTOK "$INSTDIR\res"
  Delete /REBOOTOK "$INSTDIR\language\*.ini"
  RMDir /REBOOTOK "$INSTDIR\language"
  RMDir /r /REBOOTOK "$INSTDIR\${STAGING}"
  Delete /REBOOTOK "$INSTDIR\Uninstall.exe"
  RMDir /REBOOTOK "$INSTDIR"
  ${If} ${RebootFlag}
    StrCpy $Restart 1
  ${EndIf}
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  DeleteRegValue HKLM "${INSTALL_KEY}" "ServicePath"
  DeleteRegValue HKLM "${INSTALL_KEY}" "Library64Sha256"
  DeleteRegValue HKLM "${INSTALL_KEY}" "Library32Sha256"
  DeleteRegKey /ifempty HKLM "${INSTALL_KEY}"
  DeleteRegKey /ifempty HKLM "Software\Corvex"

  ; What the settings window downloaded for updates, and each user's
  ; settings when asked to (only the running user's can be reached from here).
  SetShellVarContext current
  Delete "$APPDATA\CorvexTablet\CorvexTabletDriver_Win*.exe"
  Delete "$APPDATA\CorvexTablet\CorvexTabletDriver_Win*.exe.part"
  RMDir "$APPDATA\CorvexTablet"
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/REMOVESETTINGS" $1
  ${IfNot} ${Errors}
    RMDir /r "$LOCALAPPDATA\CorvexTablet"
  ${EndIf}

  !insertmacro RestartNeeded "The removal"
SectionEnd
