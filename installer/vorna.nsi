; The setup program: a per-user installation that needs no administrator
; rights, made by makensis from a built installation folder (installer/CMakeLists.txt
; passes every setting below with -D).
;
;   APP_NAME       display name                 VERSION    major.minor
;   EXE_NAME       the launcher's file name     LINK_NAME  the Start-menu shortcut's name
;   SOURCE_DIR     the installation folder      FILES_NSH  its file list (macros VORNA_INSTALL_FILES,
;   RUNNING_MUTEX  the running launcher's mutex            VORNA_REMOVE_FILES)
;   QUIT_EVENT     the event that asks it to quit   VERSION_MAJOR, VERSION_MINOR  VERSION's parts
;   OUTFILE        the setup program to write
;   BACKUP_PROGRAM setup-backup.exe of these settings (installer/setup_backup_win.cpp)
;
; Besides NSIS's own /S (silent) and /D=<folder> (last, unquoted):
;   setup      /START       after a silent installation, start the program (one that
;                           ran before the setup is started again in any case)
;              /DOWNGRADE   replace a newer installed version (asked for interactively)
;   uninstall  /REMOVEDATA  in a silent uninstallation, remove the books and logs too
;
; Exit codes: 0 done; 2 refused or failed (a newer version installed, a folder of
; another account, a launcher that did not stop, a file still in use, books
; that could not be backed up, a folder that could not be secured, a file that
; could not be written); 1 cancelled by the user (also No to going on with
; damaged books). Whatever fails, the installed version stays as it was, and
; a launcher that ran before runs again (RecoverFromFailure).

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
!insertmacro REQUIRE_SETTING QUIT_EVENT
!insertmacro REQUIRE_SETTING VERSION_MAJOR
!insertmacro REQUIRE_SETTING VERSION_MINOR
!insertmacro REQUIRE_SETTING OUTFILE
!insertmacro REQUIRE_SETTING BACKUP_PROGRAM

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
!define EVENT_MODIFY_STATE 0x0002
; Inside the program folder, so that a move there is a rename on one volume.
!define ASIDE "setup-replaced-files"
; The version as the version block's high word pair holds it.
!define /math THIS_VERSION_HI ${VERSION_MAJOR} << 16
!define /math THIS_VERSION_MS ${THIS_VERSION_HI} | ${VERSION_MINOR}

Var WasRunning   ; 1 when a launcher ran before this setup stopped it
Var StopFailed   ; 1 when it still runs
Var BusyFile     ; a file of the program still in use after it stopped
Var Restarted    ; 1 once the launcher that ran was started again
Var VersionOk    ; 0 when a newer installation is to be kept
Var FolderOk     ; 0 when the chosen folder belongs to another account
Var Downgrade    ; 1 with /DOWNGRADE
Var BackupFile   ; the backup of the books made before any file was replaced
Var FinishText   ; the finish page's text, which names that backup
Var DamagedCopy  ; the exact copy of books that look damaged
Var AsideState   ; 0 nothing set aside, 1 installed files set aside, 2 new ones being written
Var AsideError   ; the installed file that could not be set aside
Var AsideCode    ; and the system's error code for it

Name "${APP_NAME}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${APP_NAME}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${APP_NAME} ${VERSION}"

!define MUI_ABORTWARNING
!define MUI_WELCOMEPAGE_TEXT "Setup will install ${APP_NAME} ${VERSION} for your Windows account. It needs no administrator rights.$\r$\n$\r$\nIf ${APP_NAME} is running, Setup stops it first. Books you already keep in the installation folder stay as they are, and Setup first saves a copy of them in your Documents folder.$\r$\n$\r$\nClick Next to continue."
!insertmacro MUI_PAGE_WELCOME
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE DirectoryLeave
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE_NAME}"
!define MUI_FINISHPAGE_RUN_TEXT "Start ${APP_NAME} now"
!define MUI_FINISHPAGE_TEXT "$FinishText"
!define MUI_FINISHPAGE_TEXT_LARGE
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_COMPONENTSPAGE_TEXT_TOP "Your books and logs (the data folder) are kept for a later installation unless you tick the box below. Backups in your Documents folder are never removed."
!define MUI_PAGE_CUSTOMFUNCTION_SHOW un.ComponentsShow
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

VIProductVersion "${VERSION}.0.0"
VIAddVersionKey /LANG=${LANG_ENGLISH} ProductName "${APP_NAME}"
VIAddVersionKey /LANG=${LANG_ENGLISH} ProductVersion "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} FileVersion "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} FileDescription "${APP_NAME} Setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} LegalCopyright ""

; ---- Stopping a running launcher ----------------------------------------
; The files of a running launcher and of its server are in use, so they can be
; neither replaced nor removed. The setup asks the launcher to quit as a
; "--stop" launcher does, by setting its "quit" event, and only while its
; "running" mutex shows a primary launcher that will answer: set with nobody
; waiting, the auto-reset event would stop the next launcher as soon as it
; starts. The launcher quits from its own task whatever boxes it has open,
; stops its server, closes the mutex and ends. The files are free once no
; process runs them (tried by opening each for writing).

; WaitFileFree <file>: until no process holds the file. One that stays in use
; after the launcher ended belongs to a backup: a --backup launcher (which
; runs until its box is closed) or a backup script run by the program's
; runtime. A backup of large books takes a while, so the setup waits for it:
; silently up to a minute, interactively it asks after 10 s whether to wait
; on. $BusyFile names the file when the wait ended with it still in use.
!macro WAIT_FILE_FREE_FUNCTION un
Function ${un}WaitFileFree
  Exch $R0
  Push $1
  Push $2
  ${If} ${FileExists} $R0
    StrCpy $1 0
    ${Do}
      System::Call 'kernel32::CreateFileW(w R0, i 0x40000000, i 7, p 0, i 3, i 0, p 0) p.r2'
      ${If} $2 != -1
        System::Call 'kernel32::CloseHandle(p r2)'
        ${Break}
      ${EndIf}
      IntOp $1 $1 + 1
      ${If} $1 == 10
        DetailPrint "$R0 is still in use: a backup of the books may still be running. Waiting for it to end..."
      ${EndIf}
      ${If} $1 >= 50
      ${AndIfNot} ${Silent}
        MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${APP_NAME} has stopped, but one of its files is still in use:$\r$\n$R0$\r$\n$\r$\nA backup of your books may still be running. Wait until it has ended, then choose Retry." IDRETRY retry
        StrCpy $BusyFile $R0
        ${Break}
        retry:
        StrCpy $1 0
      ${EndIf}
      ${If} $1 >= 300
        StrCpy $BusyFile $R0
        ${Break}
      ${EndIf}
      Sleep 200
    ${Loop}
  ${EndIf}
  Pop $2
  Pop $1
  Pop $R0
FunctionEnd
!macroend
!insertmacro WAIT_FILE_FREE_FUNCTION ""
!insertmacro WAIT_FILE_FREE_FUNCTION "un."

!macro STOP_RUNNING_LAUNCHER un
  StrCpy $WasRunning 0
  StrCpy $StopFailed 0
  StrCpy $BusyFile ""
  System::Call 'kernel32::OpenMutexW(i ${SYNCHRONIZE}, i 0, w "${RUNNING_MUTEX}") p.r2'
  ${If} $2 != 0
    System::Call 'kernel32::CloseHandle(p r2)'
    StrCpy $WasRunning 1
    DetailPrint "Stopping ${APP_NAME}..."
    System::Call 'kernel32::OpenEventW(i ${EVENT_MODIFY_STATE}, i 0, w "${QUIT_EVENT}") p.r3'
    ${If} $3 != 0
      System::Call 'kernel32::SetEvent(p r3)'
      System::Call 'kernel32::CloseHandle(p r3)'
    ${EndIf}
    ; The launcher waits up to 10 s for its server's port to close.
    StrCpy $1 0
    ${Do}
      System::Call 'kernel32::OpenMutexW(i ${SYNCHRONIZE}, i 0, w "${RUNNING_MUTEX}") p.r2'
      ${If} $2 == 0
        ${Break}
      ${EndIf}
      System::Call 'kernel32::CloseHandle(p r2)'
      IntOp $1 $1 + 1
      ${If} $1 >= 150
        DetailPrint "${APP_NAME} did not stop within 30 seconds."
        StrCpy $StopFailed 1
        ${Break}
      ${EndIf}
      Sleep 200
    ${Loop}
    ; A launcher that was already quitting by itself does not take the
    ; signal. Left set in an event that another process keeps open (a
    ; --backup launcher), it would stop the launcher started after the setup.
    System::Call 'kernel32::OpenEventW(i ${EVENT_MODIFY_STATE}, i 0, w "${QUIT_EVENT}") p.r3'
    ${If} $3 != 0
      System::Call 'kernel32::ResetEvent(p r3)'
      System::Call 'kernel32::CloseHandle(p r3)'
    ${EndIf}
  ${EndIf}
  ; Also a launcher making a backup with --backup, and a server left behind.
  ${If} $StopFailed == 0
    Push "$INSTDIR\${EXE_NAME}"
    Call ${un}WaitFileFree
  ${EndIf}
  ${If} $StopFailed == 0
  ${AndIf} $BusyFile == ""
    Push "$INSTDIR\runtime\node.exe"
    Call ${un}WaitFileFree
  ${EndIf}
!macroend

; Ends a section that cannot go on because the program still runs, or a file
; of it is still in use once it stopped; a launcher that ran runs again.
!macro REFUSE_WHILE_RUNNING what un
  ${If} $StopFailed == 1
    MessageBox MB_OK|MB_ICONSTOP "${APP_NAME} is still running and could not be stopped, so ${what} cannot go on. Choose Stop and exit in the menu of its icon in the notification area, then run ${what} again." /SD IDOK
    SetErrorLevel 2
    Abort
  ${EndIf}
  ${If} $BusyFile != ""
    DetailPrint "$BusyFile is still in use."
    Push "${what} changed nothing: $BusyFile is still in use (a backup of the books may still be running)"
    Call ${un}SetupLog
    Call ${un}RecoverFromFailure
    MessageBox MB_OK|MB_ICONSTOP "${APP_NAME} has stopped, but its file $BusyFile is still in use, so ${what} cannot go on and changed nothing.$\r$\n$\r$\nA backup of your books may still be running. Wait until it has ended, then run ${what} again." /SD IDOK
    SetErrorLevel 2
    Abort
  ${EndIf}
!macroend

; SetupLog <line>: one dated line in data\setup.log (dropped when the log
; cannot be written).
!macro SETUP_LOG_FUNCTION un
Function ${un}SetupLog
  Exch $R9
  Push $R0
  Push $R1
  Push $R2
  Push $R3
  Push $R4
  Push $R5
  Push $R6
  Push $2
  ${GetTime} "" "L" $R0 $R1 $R2 $R3 $R4 $R5 $R6
  ClearErrors
  FileOpen $2 "$INSTDIR\data\setup.log" a
  ${IfNot} ${Errors}
    FileSeek $2 0 END
    FileWrite $2 "$R2-$R1-$R0 $R4:$R5:$R6 $R9$\n"
    FileClose $2
  ${EndIf}
  Pop $2
  Pop $R6
  Pop $R5
  Pop $R4
  Pop $R3
  Pop $R2
  Pop $R1
  Pop $R0
  Pop $R9
FunctionEnd
!macroend
!insertmacro SETUP_LOG_FUNCTION ""
!insertmacro SETUP_LOG_FUNCTION "un."

; ---- Leaving a working program, whatever fails ----------------------------
; Every failure of the setup ends here (and in .onInstFailed, for NSIS's own
; aborts): the installed files that were set aside go back in their places,
; and a launcher that ran before runs again, in the background as at sign-in.
!macro RESTART_FUNCTION un
Function ${un}RestartIfItRan
  ${If} $WasRunning != 1
  ${OrIf} $Restarted == 1
    Return
  ${EndIf}
  StrCpy $Restarted 1
  ; One that never stopped runs still.
  System::Call 'kernel32::OpenMutexW(i ${SYNCHRONIZE}, i 0, w "${RUNNING_MUTEX}") p.r2'
  ${If} $2 != 0
    System::Call 'kernel32::CloseHandle(p r2)'
    Return
  ${EndIf}
  Exec '"$INSTDIR\${EXE_NAME}" --background'
FunctionEnd
!macroend
!insertmacro RESTART_FUNCTION ""
!insertmacro RESTART_FUNCTION "un."

; The installed files are moved aside before the new ones are written, and
; put back if anything goes wrong; they are removed only once every new file
; is in place. A file that cannot be moved is in use.
!macro SET_ASIDE_ONE rel dir
  ${If} $AsideError == ""
  ${AndIf} ${FileExists} "$INSTDIR\${rel}"
    CreateDirectory "$INSTDIR\${ASIDE}\${dir}"
    System::Call 'kernel32::MoveFileExW(w "$INSTDIR\${rel}", w "$INSTDIR\${ASIDE}\${rel}", i 0) i.r0 ?e'
    Pop $1
    ${If} $0 == 0
      StrCpy $AsideError "$INSTDIR\${rel}"
      StrCpy $AsideCode $1
    ${EndIf}
  ${EndIf}
!macroend

; A file without a set-aside one had no counterpart in the installed
; version: once new files were being written it is one of them, and goes.
!macro PUT_BACK_ONE rel dir
  ${If} ${FileExists} "$INSTDIR\${ASIDE}\${rel}"
    Delete "$INSTDIR\${rel}"
    System::Call 'kernel32::MoveFileExW(w "$INSTDIR\${ASIDE}\${rel}", w "$INSTDIR\${rel}", i 0) i.r0 ?e'
    Pop $1
    ${If} $0 == 0
      StrCpy $R1 "$R1$\r$\n$INSTDIR\${rel} (error $1)"
    ${EndIf}
  ${ElseIf} $AsideState == 2
    Delete "$INSTDIR\${rel}"
  ${EndIf}
!macroend

Function SetAsideFiles
  RMDir /r "$INSTDIR\${ASIDE}"  ; left by a setup that did not end
  StrCpy $AsideError ""
  StrCpy $AsideState 1
  !insertmacro VORNA_EACH_FILE SET_ASIDE_ONE
  !insertmacro SET_ASIDE_ONE "${UNINSTALLER}" ""
FunctionEnd

Function PutBackFiles
  ${If} $AsideState == 0
    Return
  ${EndIf}
  StrCpy $R1 ""
  !insertmacro VORNA_EACH_FILE PUT_BACK_ONE
  !insertmacro PUT_BACK_ONE "${UNINSTALLER}" ""
  StrCpy $AsideState 0
  ${If} $R1 == ""
    RMDir /r "$INSTDIR\${ASIDE}"
    DetailPrint "The files of the installed version are back in their places."
  ${Else}
    Push "these files of the installed version could not be put back and are kept in $INSTDIR\${ASIDE}:$R1"
    Call SetupLog
    MessageBox MB_OK|MB_ICONSTOP "Setup could not put back every file of the installed version. Those it could not put back are kept in $INSTDIR\${ASIDE}:$R1" /SD IDOK
  ${EndIf}
FunctionEnd

Function RecoverFromFailure
  Call PutBackFiles
  Call RestartIfItRan
FunctionEnd

Function un.RecoverFromFailure
  Call un.RestartIfItRan
FunctionEnd

; NSIS's own aborts (a file it could not write) come here without a word.
Function .onInstFailed
  ${If} $AsideState == 2
    Push "the setup could not write every file of the new version and put the installed one back"
    Call SetupLog
  ${EndIf}
  Call RecoverFromFailure
FunctionEnd

; $R0 = the system's message for the error code $R0.
Function ErrorText
  System::Call 'kernel32::FormatMessageW(i 0x1200, p 0, i R0, i 0, w .R1, i ${NSIS_MAX_STRLEN}, p 0) i.r2'
  ${If} $2 == 0
    StrCpy $R0 "error $R0"
  ${Else}
    StrCpy $R0 $R1
  ${EndIf}
FunctionEnd

; ---- A backup of the books before any file is replaced ----------------------
; Books the installed program kept are copied into the backups folder in the
; user's Documents, as the launcher's own backups are, once the program is
; stopped (so the copy holds all it wrote) and before this setup changes
; anything: if the new program cannot read them, or the setup goes wrong half
; way, the copy is there. setup-backup.exe does it with the installed runtime
; and backup.js, the pair that kept the books (this setup's own stand in
; where the installation lacks them: a damaged one, or books kept after an
; uninstallation), and checks the copy; it logs the outcome to
; data\setup.log. Without a checked copy nothing is replaced, and a program
; that ran runs again.
Function BackupBooks
  StrCpy $BackupFile ""
  StrCpy $DamagedCopy ""
  ${IfNot} ${FileExists} "$INSTDIR\data\app.db"
    Return  ; a first installation: no books yet
  ${EndIf}
  DetailPrint "Backing up your books..."
  InitPluginsDir
  File "/oname=$PLUGINSDIR\setup-backup.exe" "${BACKUP_PROGRAM}"
  StrCpy $R8 "$INSTDIR\runtime\node.exe"
  ${IfNot} ${FileExists} $R8
    StrCpy $R8 "$PLUGINSDIR\node.exe"
    File "/oname=$R8" "${SOURCE_DIR}/runtime/node.exe"
  ${EndIf}
  StrCpy $R9 "$INSTDIR\backup.js"
  ${IfNot} ${FileExists} $R9
    StrCpy $R9 "$PLUGINSDIR\backup.js"
    File "/oname=$R9" "${SOURCE_DIR}/backup.js"
  ${EndIf}
  Delete "$PLUGINSDIR\backup.result"
  ClearErrors
  ExecWait '"$PLUGINSDIR\setup-backup.exe" "$INSTDIR" "$R8" "$R9" "$PLUGINSDIR\backup.result"' $0
  ${If} ${Errors}
    StrCpy $0 "none, it could not be started"
  ${EndIf}
  StrCpy $1 ""
  StrCpy $R7 ""
  ClearErrors
  FileOpen $2 "$PLUGINSDIR\backup.result" r
  ${IfNot} ${Errors}
    FileReadUTF16LE $2 $1
    FileReadUTF16LE $2 $R7
    FileClose $2
    Push $1
    Call TrimLineBreak
    Pop $1
    Push $R7
    Call TrimLineBreak
    Pop $R7
  ${EndIf}
  ${If} $0 == 3
    Return  ; the books went while the program stopped
  ${EndIf}
  ${If} $0 == 0
  ${AndIf} $1 != ""
    StrCpy $BackupFile $1
    DetailPrint "Your books were backed up to $BackupFile"
    Return
  ${EndIf}
  ${If} $0 == 4
  ${AndIf} $1 != ""
    ; No backup can be made of them, and the new version opens them no better
    ; than the old one did: the exact copy is what there is, and it is kept.
    ; Silently the setup goes on, so that the program comes back with its
    ; page for restoring a backup.
    StrCpy $DamagedCopy $1
    DetailPrint "Your books look damaged ($R7). An exact copy was saved as $DamagedCopy"
    MessageBox MB_YESNO|MB_ICONEXCLAMATION|MB_DEFBUTTON2 "Your books look damaged. An exact copy was saved as $DamagedCopy. Continue the upgrade?$\r$\n$\r$\nSQLite, which keeps the books, says: $R7$\r$\n$\r$\nWith Yes, Setup installs ${APP_NAME} ${VERSION}, which opens on a page from which you can restore a backup. With No, Setup changes nothing and ${APP_NAME} stays as it was." /SD IDYES IDYES damaged_go
    Push "the setup was cancelled because the books look damaged, nothing was replaced"
    Call SetupLog
    Call RecoverFromFailure
    SetErrorLevel 1
    Abort
    damaged_go:
    Push "the setup goes on with the damaged books"
    Call SetupLog
    Return
  ${EndIf}
  ${If} $1 == ""
    ; The program did not run or said nothing: the log line is this setup's.
    StrCpy $1 "The backup program did not run (exit code $0)."
    Push "backup of the books before the setup failed, nothing was replaced: $1"
    Call SetupLog
  ${EndIf}
  DetailPrint "The backup of your books failed: $1"
  Call RecoverFromFailure
  MessageBox MB_OK|MB_ICONSTOP "Setup could not back up your books first, so it changed nothing: ${APP_NAME} stays as it was.$\r$\n$\r$\n$1$\r$\n$\r$\nMake sure the folder can be written to and the disk has room, then run Setup again." /SD IDOK
  SetErrorLevel 2
  Abort
FunctionEnd

; The line on the stack without its line break.
Function TrimLineBreak
  Exch $0
  Push $1
  ${Do}
    StrCpy $1 $0 1 -1
    ${If} $1 != "$\r"
    ${AndIf} $1 != "$\n"
      ${Break}
    ${EndIf}
    StrCpy $0 $0 -1
  ${Loop}
  Pop $1
  Exch $0
FunctionEnd

; ---- Versions ---------------------------------------------------------------
; The installed launcher's version (its version block) against this setup's.
; The same version repairs the installation and a newer one upgrades it. An
; older setup keeps a newer installation unless asked to go back (/DOWNGRADE,
; or Yes to the question): books kept by a newer server may be in a form an
; older one does not know.
Function CheckInstalledVersion
  StrCpy $VersionOk 1
  ${IfNot} ${FileExists} "$INSTDIR\${EXE_NAME}"
  ${OrIf} $Downgrade == 1
    Return
  ${EndIf}
  ClearErrors
  GetDllVersion "$INSTDIR\${EXE_NAME}" $R0 $R1
  ${If} ${Errors}
    Return  ; no version block: a damaged installation, which this setup repairs
  ${EndIf}
  ${If} $R0 > ${THIS_VERSION_MS}
    IntOp $R2 $R0 >> 16
    IntOp $R2 $R2 & 0xFFFF
    IntOp $R3 $R0 & 0xFFFF
    MessageBox MB_YESNO|MB_ICONEXCLAMATION|MB_DEFBUTTON2 "${APP_NAME} $R2.$R3 is installed in $INSTDIR, a newer version than this setup's ${VERSION}.$\r$\n$\r$\nReplace it with the older version? Books kept by the newer version may not open in it." /SD IDNO IDYES older
    StrCpy $VersionOk 0
    older:
  ${EndIf}
FunctionEnd

; ---- The program folder's access list ----------------------------------------
; The Run value starts the launcher at every sign-in, and the launcher starts
; runtime\node.exe with run.js: whoever can change the folder's files can run
; programs as this user. Under the user's own profile no other account can.
; Any other folder gets an access list of the user and the system alone,
; protected from what its parent folder allows; a folder that belongs to
; another account is refused, because its owner could change the list back.

; $INSTDIR as a full path without "." and ".." parts, so that the profile test
; below cannot be passed by a path that leads out again.
Function NormalizeInstDir
  System::Call 'kernel32::GetFullPathNameW(w "$INSTDIR", i ${NSIS_MAX_STRLEN}, w .r0, p 0) i.r1'
  ${If} $1 > 0
    StrCpy $INSTDIR $0
  ${EndIf}
FunctionEnd

; $R0 = 1 when $INSTDIR lies inside the user's profile folder.
Function InProfile
  StrCpy $R0 0
  StrLen $R1 "$PROFILE\"
  StrCpy $R2 "$INSTDIR" $R1
  ${If} $R2 == "$PROFILE\"
    StrCpy $R0 1
  ${EndIf}
FunctionEnd

; $R3 = this account's SID as text, empty when it cannot be read.
Function CurrentUserSid
  StrCpy $R3 ""
  System::Call 'advapi32::OpenProcessToken(p -1, i 8, *p .r4) i.r0'
  ${If} $0 == 0
    Return
  ${EndIf}
  System::Alloc 512
  Pop $5
  System::Call 'advapi32::GetTokenInformation(p r4, i 1, p r5, i 512, *i .r6) i.r0'
  ${If} $0 != 0
    System::Call '*$5(p .r6)'
    System::Call 'advapi32::ConvertSidToStringSidW(p r6, *p .r7) i.r0'
    ${If} $0 != 0
      System::Call 'kernel32::lstrcpynW(w .R3, p r7, i ${NSIS_MAX_STRLEN})'
      System::Call 'kernel32::LocalFree(p r7)'
    ${EndIf}
  ${EndIf}
  System::Free $5
  System::Call 'kernel32::CloseHandle(p r4)'
FunctionEnd

; $FolderOk = 0 when $INSTDIR exists outside the profile and another account
; owns it.
Function CheckFolderOwner
  StrCpy $FolderOk 1
  Call InProfile
  ${If} $R0 == 1
  ${OrIfNot} ${FileExists} "$INSTDIR\*.*"
    Return
  ${EndIf}
  Call CurrentUserSid
  StrCpy $R4 ""
  System::Call 'advapi32::GetNamedSecurityInfoW(w "$INSTDIR", i 1, i 1, *p .r1, p 0, p 0, p 0, *p .r2) i.r0'
  ${If} $0 == 0
    System::Call 'advapi32::ConvertSidToStringSidW(p r1, *p .r3) i.r0'
    ${If} $0 != 0
      System::Call 'kernel32::lstrcpynW(w .R4, p r3, i ${NSIS_MAX_STRLEN})'
      System::Call 'kernel32::LocalFree(p r3)'
    ${EndIf}
    System::Call 'kernel32::LocalFree(p r2)'
  ${EndIf}
  ${If} $R3 == ""
  ${OrIf} $R4 != $R3
    StrCpy $FolderOk 0
    MessageBox MB_OK|MB_ICONSTOP "$INSTDIR belongs to another account, which could change the program's files. Choose a folder of your own, or the one Setup suggests." /SD IDOK
  ${EndIf}
FunctionEnd

; Gives $INSTDIR (outside the profile) the protected list; $0 = 0 when done.
Function SecureFolder
  StrCpy $0 0
  Call InProfile
  ${If} $R0 == 1
    Return
  ${EndIf}
  Call CurrentUserSid
  ${If} $R3 == ""
    StrCpy $0 1
    Return
  ${EndIf}
  System::Call 'advapi32::ConvertStringSecurityDescriptorToSecurityDescriptorW(w "D:P(A;OICI;FA;;;$R3)(A;OICI;FA;;;SY)", i 1, *p .r1, p 0) i.r0'
  ${If} $0 == 0
    StrCpy $0 1
    Return
  ${EndIf}
  System::Call 'advapi32::GetSecurityDescriptorDacl(p r1, *i .r2, *p .r3, *i .r4) i.r0'
  ${If} $0 == 0
    StrCpy $0 1
  ${Else}
    ; DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION: the
    ; list also replaces what the folder's files inherited (an upgrade keeps
    ; the files' own lists when it writes over them).
    System::Call 'advapi32::SetNamedSecurityInfoW(w "$INSTDIR", i 1, i 0x80000004, p 0, p 0, p r3, p 0) i.r0'
    ; The folder's own list once more, exactly as given: Wine's
    ; SetNamedSecurityInfoW adds the parent's entries in spite of the
    ; protection, SetFileSecurityW does not.
    ${If} $0 == 0
      System::Call 'advapi32::SetFileSecurityW(w "$INSTDIR", i 4, p r1) i.r2'
      ${If} $2 == 0
        StrCpy $0 1
      ${EndIf}
    ${EndIf}
  ${EndIf}
  System::Call 'kernel32::LocalFree(p r1)'
FunctionEnd

Function DirectoryLeave
  Call NormalizeInstDir
  Call CheckInstalledVersion
  ${If} $VersionOk == 0
    Abort  ; stays on the folder page
  ${EndIf}
  Call CheckFolderOwner
  ${If} $FolderOk == 0
    Abort
  ${EndIf}
FunctionEnd

Function .onInit
  StrCpy $Downgrade 0
  StrCpy $FinishText "${APP_NAME} ${VERSION} has been installed on your computer.$\r$\n$\r$\nClick Finish to close Setup."
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/DOWNGRADE" $1
  ${IfNot} ${Errors}
    StrCpy $Downgrade 1
  ${EndIf}
  ; Interactively the folder page checks the folder the user settles on.
  ${If} ${Silent}
    Call NormalizeInstDir
    Call CheckInstalledVersion
    Call CheckFolderOwner
    ${If} $VersionOk == 0
    ${OrIf} $FolderOk == 0
      SetErrorLevel 2
      Abort
    ${EndIf}
  ${EndIf}
FunctionEnd

Section "-Program"
  SetShellVarContext current
  StrCpy $AsideState 0
  StrCpy $Restarted 0
  !insertmacro STOP_RUNNING_LAUNCHER ""
  !insertmacro REFUSE_WHILE_RUNNING "Setup" ""
  Call BackupBooks
  ${If} $BackupFile != ""
    ; The page has room for about seven lines with the path: no more.
    StrCpy $FinishText "${APP_NAME} ${VERSION} has been installed on your computer.$\r$\n$\r$\nYour books were backed up first, to:$\r$\n$BackupFile"
  ${ElseIf} $DamagedCopy != ""
    StrCpy $FinishText "${APP_NAME} ${VERSION} has been installed on your computer.$\r$\n$\r$\nYour books look damaged, so ${APP_NAME} opens on a page from which you can restore a backup. An exact copy of them was saved as:$\r$\n$DamagedCopy"
  ${EndIf}
  CreateDirectory "$INSTDIR"
  Call SecureFolder
  ${If} $0 != 0
    Push "the setup changed nothing: $INSTDIR could not be made a folder that only this account can change"
    Call SetupLog
    Call RecoverFromFailure
    MessageBox MB_OK|MB_ICONSTOP "Setup could not make $INSTDIR a folder that only you can change, so it changed nothing: ${APP_NAME} stays as it was. Choose another folder." /SD IDOK
    SetErrorLevel 2
    Abort
  ${EndIf}
  Call SetAsideFiles
  ${If} $AsideError != ""
    StrCpy $R0 $AsideCode
    Call ErrorText
    Push "the setup changed nothing: $AsideError could not be set aside: $R0"
    Call SetupLog
    Call RecoverFromFailure
    MessageBox MB_OK|MB_ICONSTOP "Setup could not replace $AsideError, so it changed nothing: ${APP_NAME} stays as it was.$\r$\n$\r$\n$R0$\r$\nClose any program that uses the file, then run Setup again." /SD IDOK
    SetErrorLevel 2
    Abort
  ${EndIf}
  ; A file that cannot be written would otherwise be skipped without a word
  ; in a silent setup, leaving old and new files side by side.
  StrCpy $AsideState 2
  ClearErrors
  !insertmacro VORNA_INSTALL_FILES
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  ${If} ${Errors}
    Push "the setup could not write every file of the new version and put the installed one back"
    Call SetupLog
    Call RecoverFromFailure
    MessageBox MB_OK|MB_ICONSTOP "Setup could not write every file of ${APP_NAME} ${VERSION} in $INSTDIR, so it put the installed version back: ${APP_NAME} stays as it was. Make sure the disk has room, then run Setup again." /SD IDOK
    SetErrorLevel 2
    Abort
  ${EndIf}
  ; Every new file is in place: the installed version's are no longer needed.
  StrCpy $AsideState 0
  RMDir /r "$INSTDIR\${ASIDE}"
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

  ; A launcher that ran before runs again, in the background as at sign-in:
  ; no window opens, least of all in a silent upgrade.
  Call RestartIfItRan
SectionEnd

Function .onInstSuccess
  ; Interactively the finish page offers the start.
  ${IfNot} ${Silent}
  ${OrIf} $WasRunning == 1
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
  !insertmacro STOP_RUNNING_LAUNCHER "un."
  !insertmacro REFUSE_WHILE_RUNNING "the uninstallation" "un."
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
; installation into the same folder finds them again. Only the files the
; program writes there go: the books with their journal, the three logs and
; the setup's log.
; Whatever else the user keeps in the folder stays, and the folder with it.
Section /o "un.Remove my books and logs" SEC_UN_DATA
  Delete "$INSTDIR\data\app.db"
  Delete "$INSTDIR\data\app.db-journal"
  Delete "$INSTDIR\data\launcher.log"
  Delete "$INSTDIR\data\server.log"
  Delete "$INSTDIR\data\server-errors.log"
  Delete "$INSTDIR\data\setup.log"
  RMDir "$INSTDIR\data"
SectionEnd

Section "-un.Folder"
  ; Removed only when nothing is left in it, such as kept books.
  RMDir "$INSTDIR"
SectionEnd

; Removing takes no space, so the page's "Space required: 0.0 KB" only
; puzzles the reader.
Function un.ComponentsShow
  ShowWindow $mui.ComponentsPage.SpaceRequired ${SW_HIDE}
FunctionEnd

Function un.onUninstFailed
  Call un.RecoverFromFailure
FunctionEnd

Function un.onInit
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/REMOVEDATA" $1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SEC_UN_DATA}
  ${EndIf}
FunctionEnd
