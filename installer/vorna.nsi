; The setup program: a per-user installation that needs no administrator
; rights, made by makensis from a built installation folder (installer/CMakeLists.txt
; passes every setting below with -D).
;
;   APP_NAME       display name                 VERSION    major.minor
;   EXE_NAME       the launcher's file name     LINK_NAME  the Start-menu shortcut's name
;   SOURCE_DIR     the installation folder      FILES_NSH  its file list (macros VORNA_INSTALL_FILES,
;   RUNNING_MUTEX  the running launcher's mutex            VORNA_REMOVE_FILES)
;   OUTFILE        the setup program to write
;
; Besides NSIS's own /S (silent) and /D=<folder> (last, unquoted):
;   setup      /START       after a silent installation, start the program
;   uninstall  /REMOVEDATA  in a silent uninstallation, remove the books and logs too

!macro REQUIRE_SETTING name
  !ifndef ${name}
    !error "makensis needs -D${name}=..."
  !endif
!macroend
!insertmacro REQUIRE_SETTING APP_NAME
!insertmacro REQUIRE_SETTING VERSION
!insertmacro REQUIRE_SETTING EXE_NAME
!insertmacro REQUIRE_SETTING LINK_NAME
!insertmacro REQUIRE_SETTING SOURCE_DIR
!insertmacro REQUIRE_SETTING FILES_NSH
!insertmacro REQUIRE_SETTING RUNNING_MUTEX
!insertmacro REQUIRE_SETTING OUTFILE

Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

; Release builds: the same setup from the same sources, wherever and whenever
; it is made. Installed files take the time of their installation.
SetDateSave off
; The uninstaller as it is packed: signed first in a release, then a copy
; kept beside the setup.
!ifdef SIGN_TOOL
  !uninstfinalize '"${SIGN_TOOL}" "%1"'
!endif
!ifdef UNINSTALLER_COPY
  !uninstfinalize 'cp "%1" "${UNINSTALLER_COPY}"'
!endif

!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh
!include Sections.nsh
!include "${FILES_NSH}"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP_NAME}"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define UNINSTALLER "Uninstall.exe"
!define SYNCHRONIZE 0x00100000

Name "${APP_NAME}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${APP_NAME}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${APP_NAME} ${VERSION}"

!define MUI_ABORTWARNING
!define MUI_WELCOMEPAGE_TEXT "Setup will install ${APP_NAME} ${VERSION} for your Windows account. It needs no administrator rights.$\r$\n$\r$\nIf ${APP_NAME} is running, Setup stops it first. Books you already keep in the installation folder stay as they are.$\r$\n$\r$\nClick Next to continue."
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE_NAME}"
!define MUI_FINISHPAGE_RUN_TEXT "Start ${APP_NAME} now"
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_COMPONENTSPAGE_TEXT_TOP "Your books and logs (the data folder) are kept for a later installation unless you tick the box below. Backups in your Documents folder are never removed."
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

VIProductVersion "${VERSION}.0.0"
VIAddVersionKey /LANG=${LANG_ENGLISH} ProductName "${APP_NAME}"
VIAddVersionKey /LANG=${LANG_ENGLISH} ProductVersion "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} FileVersion "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} FileDescription "${APP_NAME} Setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} LegalCopyright ""

; The files of a running launcher and of its server are in use, so they can be
; neither replaced nor removed. "--stop" only asks the running launcher to
; quit; it then stops its server and ends by itself, and its mutex goes last.
!macro STOP_RUNNING_LAUNCHER
  ${If} ${FileExists} "$INSTDIR\${EXE_NAME}"
    DetailPrint "Stopping ${APP_NAME} if it runs..."
    ; The launcher writes no output, so the time-out bounds the whole run.
    nsExec::Exec /TIMEOUT=15000 '"$INSTDIR\${EXE_NAME}" --stop'
    Pop $0
    StrCpy $1 0
    ${Do}
      System::Call 'kernel32::OpenMutexW(i ${SYNCHRONIZE}, i 0, w "${RUNNING_MUTEX}") p.r2'
      ${If} $2 == 0
        ${Break}
      ${EndIf}
      System::Call 'kernel32::CloseHandle(p r2)'
      IntOp $1 $1 + 1
      ${If} $1 >= 100
        DetailPrint "${APP_NAME} did not stop within 20 seconds."
        ${Break}
      ${EndIf}
      Sleep 200
    ${Loop}
  ${EndIf}
!macroend

Section "-Program"
  SetShellVarContext current
  !insertmacro STOP_RUNNING_LAUNCHER
  !insertmacro VORNA_INSTALL_FILES
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  CreateShortcut "$SMPROGRAMS\${LINK_NAME}.lnk" "$INSTDIR\${EXE_NAME}" "" "$INSTDIR\${EXE_NAME}" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${APP_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\${EXE_NAME}",0'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Function .onInstSuccess
  ; Interactively the finish page offers the start.
  ${IfNot} ${Silent}
    Return
  ${EndIf}
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/START" $1
  ${IfNot} ${Errors}
    Exec '"$INSTDIR\${EXE_NAME}"'
  ${EndIf}
FunctionEnd

Section "un.${APP_NAME}" SEC_UN_PROGRAM
  SectionIn RO
  SetShellVarContext current
  !insertmacro STOP_RUNNING_LAUNCHER
  !insertmacro VORNA_REMOVE_FILES
  Delete "$SMPROGRAMS\${LINK_NAME}.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ; "Start when Windows starts" would go on naming the removed program.
  ReadRegStr $0 HKCU "${RUN_KEY}" "${APP_NAME}"
  ${If} $0 == '"$INSTDIR\${EXE_NAME}" --background'
    DeleteRegValue HKCU "${RUN_KEY}" "${APP_NAME}"
  ${EndIf}
  Delete "$INSTDIR\${UNINSTALLER}"
SectionEnd

; Unticked unless asked for: the books outlive the program, so a later
; installation into the same folder finds them again.
Section /o "un.Remove my books and logs" SEC_UN_DATA
  RMDir /r "$INSTDIR\data"
SectionEnd

Section "-un.Folder"
  ; Removed only when nothing is left in it, such as kept books.
  RMDir "$INSTDIR"
SectionEnd

Function un.onInit
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/REMOVEDATA" $1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SEC_UN_DATA}
  ${EndIf}
FunctionEnd
