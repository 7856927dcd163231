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
;              _?=<folder>  NSIS's own (last, unquoted): uninstall that folder's program.
;                           Uninstall.exe alone runs a copy of itself from the
;                           temporary folder and ends at once with 0. A script that
;                           waits for the result copies it out of the folder itself
;                           and runs that copy with _?=; its exit code is the result.
;
; Exit codes: 0 done; 2 refused or failed (a newer version installed, a folder of
; another account, a launcher that did not stop, a file still in use, books
; that could not be backed up, a folder that could not be secured, a file that
; could not be written, files that an ended setup left aside and that could
; not be put back); 1 cancelled by the user (also No to going on with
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
; While this folder exists a replacement is under way, or was ended before it
; finished: the files in it are the installed version's.
!define ASIDE "setup-replaced-files"
; In it, while the new version's files are being written.
!define WRITING_MARK "new-files-being-written"
; In it, the new launcher before it takes the installed one's place.
!define NEW_LAUNCHER "new-launcher.exe"
; The set-aside folder under this name is no longer needed; renaming it is the
; one step that ends a replacement, so a setup ended while removing it leaves
; nothing that could be taken for files to put back.
!define ASIDE_DONE "setup-replaced-files-to-remove"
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
Var AsideError   ; the installed file that could not be set aside
Var AsideCode    ; and the system's error code for it
Var PutBackErrors ; the installed files that could not be put back, one a line
Var LauncherUnpacked ; 1 once the new launcher is unpacked beside the installed one
Var WritingBegun ; 1 once the mark is set and the new launcher is in place
Var ErrorCode    ; ErrorText's input: a system error code
Var ErrorMessage ; and its output: the system's words for it
Var InsideProfile ; 1 when $INSTDIR lies inside the user's profile folder
Var UserSid      ; this account's SID as text, empty when it cannot be read
Var Secured      ; 1 when SecureFolder gave the folder its access list
Var BackupExit   ; setup-backup.exe's exit code
Var BackupLine   ; the first line of its result: the backup or the copy, or what failed
Var BackupCause  ; the second: SQLite's words for damaged books
Var BackupNode   ; the runtime and the script it runs
Var BackupScript
; Registers ($0-$9, $R0-$R9) hold only a step's own passing values (what a
; System::Call returns, a loop's count); nothing a function hands back or
; keeps for a later step is left in one.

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

; ---- Replacing the installed files ------------------------------------------
; The installed files are moved aside before the new ones are written, and
; put back if anything goes wrong; they are removed only once every new file
; is in place. A file that cannot be moved is in use. What a replacement has
; done is read from the folder itself, never from this run's memory, so that
; a setup ended part-way (the power goes, the process is ended) leaves what
; the next setup needs to undo it:
;   ${ASIDE}                 installed files are being set aside (or put back)
;   ${ASIDE}\${WRITING_MARK}  new files are being written over them
;   ${ASIDE_DONE}            every new file is in place; only removal is left
; The launcher goes aside last and comes first among the new files. It is
; unpacked into the set-aside folder first (which takes seconds: the setup's
; data is read in order up to it), so that the installed one is set aside and
; the new one put in its place by two renames: a whole launcher is in the
; folder at all but an instant, and says that the installation is incomplete
; while ${ASIDE} is there.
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

!macro SET_ASIDE_ALL_BUT_LAUNCHER rel dir
  !if "${rel}" != "${EXE_NAME}"
    !insertmacro SET_ASIDE_ONE "${rel}" "${dir}"
  !endif
!macroend

; Every installed file but the launcher, the uninstaller first.
Function SetAsideFiles
  StrCpy $AsideError ""
  CreateDirectory "$INSTDIR\${ASIDE}"
  !insertmacro SET_ASIDE_ONE "${UNINSTALLER}" ""
  !insertmacro VORNA_EACH_FILE SET_ASIDE_ALL_BUT_LAUNCHER
FunctionEnd

; $LauncherUnpacked = 1 once the new launcher is whole in the set-aside folder.
Function UnpackNewLauncher
  StrCpy $LauncherUnpacked 0
  SetOutPath "$INSTDIR\${ASIDE}"
  ClearErrors
  File "/oname=$INSTDIR\${ASIDE}\${NEW_LAUNCHER}" "${SOURCE_DIR}/${EXE_NAME}"
  ${IfNot} ${Errors}
    StrCpy $LauncherUnpacked 1
  ${EndIf}
  SetOutPath "$INSTDIR"
FunctionEnd

; Marks the set-aside folder, then puts the new launcher in place: the first
; new file. $WritingBegun = 1 when both are done.
Function BeginWriting
  StrCpy $WritingBegun 0
  ClearErrors
  FileOpen $0 "$INSTDIR\${ASIDE}\${WRITING_MARK}" w
  ${If} ${Errors}
    Return
  ${EndIf}
  FileWrite $0 "${APP_NAME} ${VERSION}$\r$\n"
  FileClose $0
  System::Call 'kernel32::MoveFileExW(w "$INSTDIR\${ASIDE}\${NEW_LAUNCHER}", w "$INSTDIR\${EXE_NAME}", i 0) i.r0'
  ${If} $0 != 0
    StrCpy $WritingBegun 1
  ${EndIf}
FunctionEnd

; A file of this version without a set-aside counterpart was not installed
; before: once new files were being written it is one of them, and goes.
!macro REMOVE_NEW_ONE rel dir
  ${IfNot} ${FileExists} "$INSTDIR\${ASIDE}\${rel}"
    Delete "$INSTDIR\${rel}"
  ${EndIf}
!macroend

; Locate's callback for each set-aside file ($R9, in the folder $R8, named
; $R7): back to its place, over the new one if there is one. The mark and the
; new launcher are not installed files. Locate keeps its own state in $0-$9.
Function PutBackFound
  ${If} $R8 == "$INSTDIR\${ASIDE}"
    ${If} $R7 == "${WRITING_MARK}"
    ${OrIf} $R7 == "${NEW_LAUNCHER}"
      Push ""
      Return
    ${EndIf}
  ${EndIf}
  StrLen $R0 "$INSTDIR\${ASIDE}\"
  StrCpy $R1 $R9 "" $R0
  StrCpy $R2 $R8 "" $R0
  CreateDirectory "$INSTDIR\$R2"
  ; MOVEFILE_REPLACE_EXISTING: one step, never a moment without the file.
  System::Call 'kernel32::MoveFileExW(w R9, w "$INSTDIR\$R1", i 1) i.R3 ?e'
  Pop $R4
  ${If} $R3 == 0
    StrCpy $PutBackErrors "$PutBackErrors$\r$\n$INSTDIR\$R1 (error $R4)"
  ${EndIf}
  Push ""
FunctionEnd

; The set-aside folder, emptied, under its name for removal, then removed.
Function DiscardAside
  ${If} ${FileExists} "$INSTDIR\${ASIDE}\*.*"
    RMDir /r "$INSTDIR\${ASIDE_DONE}"
    System::Call 'kernel32::MoveFileExW(w "$INSTDIR\${ASIDE}", w "$INSTDIR\${ASIDE_DONE}", i 0) i.r0'
    ${If} $0 == 0
      RMDir /r "$INSTDIR\${ASIDE}"
    ${EndIf}
  ${EndIf}
  RMDir /r "$INSTDIR\${ASIDE_DONE}"
FunctionEnd

; Undoes a replacement, this run's or one a setup ended part-way left: the
; new files go first (while the mark says they are being written), then the
; mark, then every set-aside file goes back. Run again at any moment, it goes
; on from where it was ended. $PutBackErrors names what could not be put back.
Function PutBackFiles
  StrCpy $PutBackErrors ""
  ${IfNot} ${FileExists} "$INSTDIR\${ASIDE}\*.*"
    RMDir /r "$INSTDIR\${ASIDE_DONE}"
    Return
  ${EndIf}
  ${If} ${FileExists} "$INSTDIR\${ASIDE}\${WRITING_MARK}"
    !insertmacro VORNA_EACH_FILE REMOVE_NEW_ONE
    !insertmacro REMOVE_NEW_ONE "${UNINSTALLER}" ""
    Delete "$INSTDIR\${ASIDE}\${WRITING_MARK}"
  ${EndIf}
  Delete "$INSTDIR\${ASIDE}\${NEW_LAUNCHER}"
  ${Locate} "$INSTDIR\${ASIDE}" "/L=F" PutBackFound
  ${If} $PutBackErrors == ""
    Call DiscardAside
    DetailPrint "The files of the installed version are back in their places."
  ${Else}
    Push "these files of the installed version could not be put back and are kept in $INSTDIR\${ASIDE}:$PutBackErrors"
    Call SetupLog
    MessageBox MB_OK|MB_ICONSTOP "Setup could not put back every file of the installed version. Those it could not put back are kept in $INSTDIR\${ASIDE}:$PutBackErrors$\r$\n$\r$\nRun Setup again to complete the installation; your books are kept." /SD IDOK
  ${EndIf}
FunctionEnd

; A setup that was ended part-way left the installed files aside: they go
; back (the new files it wrote go) before this setup does anything else to
; the folder, so that the backup, and a failure of this setup, find one
; whole version.
Function UndoInterruptedSetup
  ${IfNot} ${FileExists} "$INSTDIR\${ASIDE}\*.*"
    RMDir /r "$INSTDIR\${ASIDE_DONE}"  ; ended while removing a finished one's
    Return
  ${EndIf}
  DetailPrint "A setup that did not finish left the installed files aside; putting them back..."
  Call PutBackFiles
  ${If} $PutBackErrors == ""
    Push "a setup that did not finish had left the installed files in $INSTDIR\${ASIDE}: they are back in their places"
    Call SetupLog
    Return
  ${EndIf}
  Call RestartIfItRan
  SetErrorLevel 2
  Abort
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
  ${If} ${FileExists} "$INSTDIR\${ASIDE}\${WRITING_MARK}"
    Push "the setup could not write every file of the new version and put the installed one back"
    Call SetupLog
  ${EndIf}
  Call RecoverFromFailure
FunctionEnd

; $ErrorMessage = the system's message for the error code $ErrorCode.
Function ErrorText
  System::Call 'kernel32::FormatMessageW(i 0x1200, p 0, i $ErrorCode, i 0, w .r0, i ${NSIS_MAX_STRLEN}, p 0) i.r1'
  ${If} $1 == 0
    StrCpy $ErrorMessage "error $ErrorCode"
  ${Else}
    StrCpy $ErrorMessage $0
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
  StrCpy $BackupNode "$INSTDIR\runtime\node.exe"
  ${IfNot} ${FileExists} $BackupNode
    StrCpy $BackupNode "$PLUGINSDIR\node.exe"
    File "/oname=$BackupNode" "${SOURCE_DIR}/runtime/node.exe"
  ${EndIf}
  StrCpy $BackupScript "$INSTDIR\backup.js"
  ${IfNot} ${FileExists} $BackupScript
    StrCpy $BackupScript "$PLUGINSDIR\backup.js"
    File "/oname=$BackupScript" "${SOURCE_DIR}/backup.js"
  ${EndIf}
  Delete "$PLUGINSDIR\backup.result"
  ClearErrors
  ExecWait '"$PLUGINSDIR\setup-backup.exe" "$INSTDIR" "$BackupNode" "$BackupScript" "$PLUGINSDIR\backup.result"' $BackupExit
  ${If} ${Errors}
    StrCpy $BackupExit "none, it could not be started"
  ${EndIf}
  StrCpy $BackupLine ""
  StrCpy $BackupCause ""
  ClearErrors
  FileOpen $0 "$PLUGINSDIR\backup.result" r
  ${IfNot} ${Errors}
    FileReadUTF16LE $0 $BackupLine
    FileReadUTF16LE $0 $BackupCause
    FileClose $0
    Push $BackupLine
    Call TrimLineBreak
    Pop $BackupLine
    Push $BackupCause
    Call TrimLineBreak
    Pop $BackupCause
  ${EndIf}
  ${If} $BackupExit == 3
    Return  ; the books went while the program stopped
  ${EndIf}
  ${If} $BackupExit == 0
  ${AndIf} $BackupLine != ""
    StrCpy $BackupFile $BackupLine
    DetailPrint "Your books were backed up to $BackupFile"
    Return
  ${EndIf}
  ${If} $BackupExit == 4
  ${AndIf} $BackupLine != ""
    ; No backup can be made of them, and the new version opens them no better
    ; than the old one did: the exact copy is what there is, and it is kept.
    ; Silently the setup goes on, so that the program comes back with its
    ; page for restoring a backup.
    StrCpy $DamagedCopy $BackupLine
    DetailPrint "Your books look damaged ($BackupCause). An exact copy was saved as $DamagedCopy"
    MessageBox MB_YESNO|MB_ICONEXCLAMATION|MB_DEFBUTTON2 "Your books look damaged. An exact copy was saved as $DamagedCopy. Continue the upgrade?$\r$\n$\r$\nSQLite, which keeps the books, says: $BackupCause$\r$\n$\r$\nWith Yes, Setup installs ${APP_NAME} ${VERSION}, which opens on a page from which you can restore a backup. With No, Setup changes nothing and ${APP_NAME} stays as it was." /SD IDYES IDYES damaged_go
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
  ${If} $BackupLine == ""
    ; The program did not run or said nothing: the log line is this setup's.
    StrCpy $BackupLine "The backup program did not run (exit code $BackupExit)."
    Push "backup of the books before the setup failed, nothing was replaced: $BackupLine"
    Call SetupLog
  ${EndIf}
  DetailPrint "The backup of your books failed: $BackupLine"
  Call RecoverFromFailure
  MessageBox MB_OK|MB_ICONSTOP "Setup could not back up your books first, so it changed nothing: ${APP_NAME} stays as it was.$\r$\n$\r$\n$BackupLine$\r$\n$\r$\nMake sure the folder can be written to and the disk has room, then run Setup again." /SD IDOK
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
  ; After a setup that was ended part-way the version set aside is the one
  ; that goes back in place first.
  StrCpy $0 "$INSTDIR\${EXE_NAME}"
  ${If} ${FileExists} "$INSTDIR\${ASIDE}\${EXE_NAME}"
    StrCpy $0 "$INSTDIR\${ASIDE}\${EXE_NAME}"
  ${EndIf}
  ${IfNot} ${FileExists} $0
  ${OrIf} $Downgrade == 1
    Return
  ${EndIf}
  ClearErrors
  GetDllVersion $0 $R0 $R1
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

; $InsideProfile = 1 when $INSTDIR lies inside the user's profile folder.
Function InProfile
  StrCpy $InsideProfile 0
  StrLen $0 "$PROFILE\"
  StrCpy $1 "$INSTDIR" $0
  ${If} $1 == "$PROFILE\"
    StrCpy $InsideProfile 1
  ${EndIf}
FunctionEnd

; $UserSid = this account's SID as text, empty when it cannot be read.
Function CurrentUserSid
  StrCpy $UserSid ""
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
      System::Call 'kernel32::lstrcpynW(w .r8, p r7, i ${NSIS_MAX_STRLEN})'
      System::Call 'kernel32::LocalFree(p r7)'
      StrCpy $UserSid $8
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
  ${If} $InsideProfile == 1
  ${OrIfNot} ${FileExists} "$INSTDIR\*.*"
    Return
  ${EndIf}
  Call CurrentUserSid
  StrCpy $4 ""
  System::Call 'advapi32::GetNamedSecurityInfoW(w "$INSTDIR", i 1, i 1, *p .r1, p 0, p 0, p 0, *p .r2) i.r0'
  ${If} $0 == 0
    System::Call 'advapi32::ConvertSidToStringSidW(p r1, *p .r3) i.r0'
    ${If} $0 != 0
      System::Call 'kernel32::lstrcpynW(w .r4, p r3, i ${NSIS_MAX_STRLEN})'
      System::Call 'kernel32::LocalFree(p r3)'
    ${EndIf}
    System::Call 'kernel32::LocalFree(p r2)'
  ${EndIf}
  ${If} $UserSid == ""
  ${OrIf} $4 != $UserSid
    StrCpy $FolderOk 0
    MessageBox MB_OK|MB_ICONSTOP "$INSTDIR belongs to another account, which could change the program's files. Choose a folder of your own, or the one Setup suggests." /SD IDOK
  ${EndIf}
FunctionEnd

; Gives $INSTDIR (outside the profile) the protected list; $Secured = 1 when
; the folder has it (or lies in the profile, which needs none).
Function SecureFolder
  StrCpy $Secured 0
  Call InProfile
  ${If} $InsideProfile == 1
    StrCpy $Secured 1
    Return
  ${EndIf}
  Call CurrentUserSid
  ${If} $UserSid == ""
    Return
  ${EndIf}
  System::Call 'advapi32::ConvertStringSecurityDescriptorToSecurityDescriptorW(w "D:P(A;OICI;FA;;;$UserSid)(A;OICI;FA;;;SY)", i 1, *p .r1, p 0) i.r0'
  ${If} $0 == 0
    Return
  ${EndIf}
  System::Call 'advapi32::GetSecurityDescriptorDacl(p r1, *i .r2, *p .r3, *i .r4) i.r0'
  ${If} $0 != 0
    ; DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION: the
    ; list also replaces what the folder's files inherited (an upgrade keeps
    ; the files' own lists when it writes over them).
    System::Call 'advapi32::SetNamedSecurityInfoW(w "$INSTDIR", i 1, i 0x80000004, p 0, p 0, p r3, p 0) i.r0'
    ; The folder's own list once more, exactly as given: Wine's
    ; SetNamedSecurityInfoW adds the parent's entries in spite of the
    ; protection, SetFileSecurityW does not.
    ${If} $0 == 0
      System::Call 'advapi32::SetFileSecurityW(w "$INSTDIR", i 4, p r1) i.r2'
      ${If} $2 != 0
        StrCpy $Secured 1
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
  StrCpy $Restarted 0
  !insertmacro STOP_RUNNING_LAUNCHER ""
  !insertmacro REFUSE_WHILE_RUNNING "Setup" ""
  Call UndoInterruptedSetup
  Call BackupBooks
  ${If} $BackupFile != ""
    ; The page has room for about seven lines with the path: no more.
    StrCpy $FinishText "${APP_NAME} ${VERSION} has been installed on your computer.$\r$\n$\r$\nYour books were backed up first, to:$\r$\n$BackupFile"
  ${ElseIf} $DamagedCopy != ""
    StrCpy $FinishText "${APP_NAME} ${VERSION} has been installed on your computer.$\r$\n$\r$\nYour books look damaged, so ${APP_NAME} opens on a page from which you can restore a backup. An exact copy of them was saved as:$\r$\n$DamagedCopy"
  ${EndIf}
  CreateDirectory "$INSTDIR"
  Call SecureFolder
  ${If} $Secured != 1
    Push "the setup changed nothing: $INSTDIR could not be made a folder that only this account can change"
    Call SetupLog
    Call RecoverFromFailure
    MessageBox MB_OK|MB_ICONSTOP "Setup could not make $INSTDIR a folder that only you can change, so it changed nothing: ${APP_NAME} stays as it was. Choose another folder." /SD IDOK
    SetErrorLevel 2
    Abort
  ${EndIf}
  Call SetAsideFiles
  ${If} $AsideError == ""
    Call UnpackNewLauncher
    ${If} $LauncherUnpacked == 1
      !insertmacro SET_ASIDE_ONE "${EXE_NAME}" ""
    ${EndIf}
  ${EndIf}
  ${If} $AsideError != ""
    StrCpy $ErrorCode $AsideCode
    Call ErrorText
    Push "the setup changed nothing: $AsideError could not be set aside: $ErrorMessage"
    Call SetupLog
    Call RecoverFromFailure
    MessageBox MB_OK|MB_ICONSTOP "Setup could not replace $AsideError, so it changed nothing: ${APP_NAME} stays as it was.$\r$\n$\r$\n$ErrorMessage$\r$\nClose any program that uses the file, then run Setup again." /SD IDOK
    SetErrorLevel 2
    Abort
  ${EndIf}
  ${If} $LauncherUnpacked == 1
    Call BeginWriting
  ${EndIf}
  ; A file that cannot be written would otherwise be skipped without a word
  ; in a silent setup, leaving old and new files side by side.
  ClearErrors
  ${If} $WritingBegun == 1
    !insertmacro VORNA_INSTALL_FILES
    SetOutPath "$INSTDIR"
    WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  ${Else}
    SetErrors
  ${EndIf}
  ${If} ${Errors}
    Push "the setup could not write every file of the new version and put the installed one back"
    Call SetupLog
    Call RecoverFromFailure
    MessageBox MB_OK|MB_ICONSTOP "Setup could not write every file of ${APP_NAME} ${VERSION} in $INSTDIR, so it put the installed version back: ${APP_NAME} stays as it was. Make sure the disk has room, then run Setup again." /SD IDOK
    SetErrorLevel 2
    Abort
  ${EndIf}
  ; Every new file is in place: the installed version's are no longer needed.
  Call DiscardAside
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
  ; What a setup that was ended part-way left of the program.
  RMDir /r "$INSTDIR\${ASIDE}"
  RMDir /r "$INSTDIR\${ASIDE_DONE}"
  Delete "$INSTDIR\${UNINSTALLER}"
SectionEnd

; A book file the program keeps, with the companions SQLite writes beside it.
!macro DELETE_BOOK_FILES pattern
  Delete "$INSTDIR\data\${pattern}"
  Delete "$INSTDIR\data\${pattern}-journal"
  Delete "$INSTDIR\data\${pattern}-wal"
  Delete "$INSTDIR\data\${pattern}-shm"
!macroend

; Unticked unless asked for: the books outlive the program, so a later
; installation into the same folder finds them again. Only the files the
; program writes there go: the books, the copies of them it made (of damaged
; books, of the books a restore replaced, and the old books that a restore
; by hand keeps), the three logs, the setup's log and the server's folder of
; temporary files. Whatever else the user keeps in the folder stays, and the
; folder with it.
Section /o "un.Remove my books and logs" SEC_UN_DATA
  !insertmacro DELETE_BOOK_FILES "app.db"
  !insertmacro DELETE_BOOK_FILES "app-old.db"
  !insertmacro DELETE_BOOK_FILES "app-damaged-*.db"
  !insertmacro DELETE_BOOK_FILES "app-before-restore-*.db"
  Delete "$INSTDIR\data\launcher.log"
  Delete "$INSTDIR\data\server.log"
  Delete "$INSTDIR\data\server-errors.log"
  Delete "$INSTDIR\data\setup.log"
  ; Only a folder of that name is the server's; a file of the user's stays.
  ${If} ${FileExists} "$INSTDIR\data\server-temp\*.*"
    RMDir /r "$INSTDIR\data\server-temp"
  ${EndIf}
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
