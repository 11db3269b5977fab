; Kopbalpot-Setup.exe: installs the portable folder per machine, in Dutch.
; makensis /DVERSION=1.2.3 /DPORTABLE=<portable folder> /DOUTFILE=<setup.exe> installer/kopbalpot.nsi
; The pool itself lives in %PROGRAMDATA%\Kopbalpot, which the program fills: an update or an
; uninstall leaves it alone unless the organiser asks for its removal.

Unicode true
; 64-bit stubs: the program is 64-bit, and so the registry and Program Files are the native ones.
Target amd64-unicode
ManifestDPIAware true
SetCompressor /SOLID lzma
; The name Kopbalpot-Setup.exe is wanted; the manifest asks for administrator rights anyway, so
; Windows' installer detection that the warning is about changes nothing.
!pragma warning disable 9000

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

!ifndef VERSION
  !error "makensis needs /DVERSION=<x.y.z>"
!endif
!ifndef PORTABLE
  !error "makensis needs /DPORTABLE=<the portable folder>"
!endif
!ifndef OUTFILE
  !error "makensis needs /DOUTFILE=<the installer to write>"
!endif
!ifndef WELCOME
  !error "makensis needs /DWELCOME=<the 164 x 314 picture of the welcome page, BMP>"
!endif

!define APP "Kopbalpot"
!define EXE "kopbalpot.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP}"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
; The program holds this mutex while it runs.
!define MUTEX "Kopbalpot_SingleInstance"

Name "${APP}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${APP}"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
BrandingText "${APP} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1043 "ProductName" "${APP}"
VIAddVersionKey /LANG=1043 "FileDescription" "${APP} installatie"
VIAddVersionKey /LANG=1043 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1043 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1043 "LegalCopyright" "${APP}"

!define MUI_ICON "${PORTABLE}/kopbalpot.ico"
!define MUI_UNICON "${PORTABLE}/kopbalpot.ico"
!define MUI_ABORTWARNING
; The description under the list: the list keeps its width for the components' names.
!define MUI_COMPONENTSPAGE_SMALLDESC
!define MUI_WELCOMEFINISHPAGE_BITMAP "${WELCOME}"
!define MUI_UNWELCOMEFINISHPAGE_BITMAP "${WELCOME}"
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "${APP} nu starten"
!define MUI_FINISHPAGE_RUN_FUNCTION StartAsUser

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "Dutch"

; $0 := "1" while a copy of the program runs.
!macro ProgramRunning
  System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${MUTEX}") p .r1'
  ${If} $1 P<> 0
    System::Call 'kernel32::CloseHandle(p r1)'
    StrCpy $0 "1"
  ${Else}
    StrCpy $0 "0"
  ${EndIf}
!macroend

; A running copy would keep its files locked: ask (or, silently, just go on) and stop it.
!macro StopProgram un
Function ${un}StopProgram
  !insertmacro ProgramRunning
  ${If} $0 == "1"
    MessageBox MB_OKCANCEL|MB_ICONEXCLAMATION "${APP} draait nog. Klik op OK om het te stoppen en verder te gaan; de poule blijft bewaard." /SD IDOK IDOK stop
    Abort
    stop:
    nsExec::Exec '"$SYSDIR\taskkill.exe" /F /IM ${EXE}'
    Pop $0
    ; The mutex goes when the process has gone; ten seconds at most.
    StrCpy $2 0
    ${DoWhile} $0 == "1"
      ${If} $2 >= 50
        ${ExitDo}
      ${EndIf}
      Sleep 200
      IntOp $2 $2 + 1
      !insertmacro ProgramRunning
    ${Loop}
  ${EndIf}
FunctionEnd
!macroend
!insertmacro StopProgram ""
!insertmacro StopProgram "un."

; $0 := the machine data folder, where the program keeps the pool.
!macro DataFolder
  ReadEnvStr $0 PROGRAMDATA
  ${If} $0 == ""
    StrCpy $0 "C:\ProgramData"
  ${EndIf}
  StrCpy $0 "$0\${APP}"
!macroend

Function .onInit
  SetShellVarContext all
  Call StopProgram
FunctionEnd

; The finish page runs as administrator; through Explorer the program starts as the signed-in user.
Function StartAsUser
  Exec '"$WINDIR\explorer.exe" "$INSTDIR\${EXE}"'
FunctionEnd

Section "${APP}" SecProgram
  SectionIn RO
  SetOutPath "$INSTDIR"
  ; An update replaces the templates and static files whole, so none of an older version lingers.
  RMDir /r "$INSTDIR\templates"
  RMDir /r "$INSTDIR\static"
  File /r "${PORTABLE}/*"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortcut "$SMPROGRAMS\${APP}.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\kopbalpot.ico"

  ; Colleagues on the network reach the pool; public networks stay closed.
  nsExec::Exec '"$SYSDIR\netsh.exe" advfirewall firewall delete rule name="${APP}"'
  Pop $0
  nsExec::Exec '"$SYSDIR\netsh.exe" advfirewall firewall add rule name="${APP}" dir=in action=allow program="$INSTDIR\${EXE}" enable=yes profile=private,domain'
  Pop $0

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${APP}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${APP}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\kopbalpot.ico"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Snelkoppeling op het bureaublad" SecDesktop
  CreateShortcut "$DESKTOP\${APP}.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\kopbalpot.ico"
SectionEnd

Section /o "Starten met Windows" SecAutostart
  WriteRegStr HKLM "${RUN_KEY}" "${APP}" '"$INSTDIR\${EXE}"'
SectionEnd

; An update without these components takes away what an earlier install added.
Section "-Choices"
  ${IfNot} ${SectionIsSelected} ${SecDesktop}
    Delete "$DESKTOP\${APP}.lnk"
  ${EndIf}
  ${IfNot} ${SectionIsSelected} ${SecAutostart}
    DeleteRegValue HKLM "${RUN_KEY}" "${APP}"
  ${EndIf}
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecProgram} "Het programma, in het Startmenu, met een firewallregel voor collega's in het netwerk."
  !insertmacro MUI_DESCRIPTION_TEXT ${SecDesktop} "Een snelkoppeling naar ${APP} op het bureaublad."
  !insertmacro MUI_DESCRIPTION_TEXT ${SecAutostart} "${APP} start vanzelf bij het aanmelden bij Windows."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Function un.onInit
  SetShellVarContext all
  Call un.StopProgram
FunctionEnd

Section "un.${APP}" UnSecProgram
  SectionIn RO
  nsExec::Exec '"$SYSDIR\netsh.exe" advfirewall firewall delete rule name="${APP}"'
  Pop $0
  DeleteRegValue HKLM "${RUN_KEY}" "${APP}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  Delete "$SMPROGRAMS\${APP}.lnk"
  Delete "$DESKTOP\${APP}.lnk"
  ; Only what the installer put there: the folder itself goes only when nothing else is left in it.
  RMDir /r "$INSTDIR\templates"
  RMDir /r "$INSTDIR\static"
  Delete "$INSTDIR\${EXE}"
  Delete "$INSTDIR\kopbalpot.ico"
  Delete "$INSTDIR\LEESMIJ.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
SectionEnd

Section /o "un.De poule zelf (alle gegevens)" UnSecData
  !insertmacro DataFolder
  RMDir /r "$0"
SectionEnd

!insertmacro MUI_UNFUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${UnSecProgram} "Het programma, de snelkoppelingen en de firewallregel."
  !insertmacro MUI_DESCRIPTION_TEXT ${UnSecData} "Wist ook de poule in C:\ProgramData\${APP}. Dit is niet terug te draaien: maak eerst een backup."
!insertmacro MUI_UNFUNCTION_DESCRIPTION_END
