; The Windows setup program corvane-VERSION-setup.exe. Made by scripts/windows/package.sh,
; which runs makensis with -NOCD inside a staging folder holding:
;   corvane.exe, corvane-cli.exe, quick-start.txt (UTF-8 with its byte order mark, CR LF),
;   corvane.ico (optional), catalogues.nsh (the message catalogues' install and uninstall
;   macros) and the catalogues it names,
; and with -DVERSION=x.y.z -DOUTFILE=NAME (and -DICON when corvane.ico is there).
;
; Installed per user, without administrator rights, into the user's programs folder: the
; programs keep their ini files (corvane.ini, corvane-cli.ini) and the backups beside
; themselves, so the folder must be one the technician can write to, which Program Files is
; not. The uninstaller removes only what the setup program put there: whatever the programs
; wrote stays, and the technician is told where.

; The programs are x64 only; a 64-bit setup program also runs where no 32-bit Windows
; subsystem does (a Wine without its 32-bit part).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh

!ifndef VERSION
  !error "package.sh passes VERSION"
!endif
!ifndef OUTFILE
  !error "package.sh passes OUTFILE"
!endif

!define PRODUCT "Corvane"
!define PUBLISHER "Corvane"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Corvane"
!define START_MENU "$SMPROGRAMS\Corvane"
!define QUICK_START "Прочитай меня"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Corvane"
; A new version goes where the last one is, also when that was chosen with /D.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} ${VERSION} Setup"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "${PUBLISHER}"

!ifdef ICON
  !define MUI_ICON "corvane.ico"
  !define MUI_UNICON "corvane.ico"
!endif
!define MUI_ABORTWARNING

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\corvane.exe"
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\${QUICK_START}.txt"
!insertmacro MUI_PAGE_FINISH

!define MUI_UNCONFIRMPAGE_TEXT_TOP "$(KeepNote)"
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; The first language is the one for a user whose Windows speaks neither.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Russian"

LangString KeepNote ${LANG_ENGLISH} "Settings files and backups of settings (corvane.ini, corvane-cli.ini, *.nast) in the program's folder are kept."
LangString KeepNote ${LANG_RUSSIAN} "Файлы настроек программы и резервные копии настроек МК (corvane.ini, corvane-cli.ini, *.nast) в папке программы останутся на месте."
LangString Kept ${LANG_ENGLISH} "Files the programs wrote (settings and backups of settings) were kept in $INSTDIR. Delete that folder yourself once you no longer need them."
LangString Kept ${LANG_RUSSIAN} "Файлы, записанные программой (настройки и резервные копии настроек МК), оставлены в папке $INSTDIR. Удалите эту папку сами, когда они станут не нужны."

!include "catalogues.nsh"

Function .onInit
  SetShellVarContext current
FunctionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

Section "Corvane"
  SetOutPath "$INSTDIR"
  File "corvane.exe"
  File "corvane-cli.exe"
  File "/oname=${QUICK_START}.txt" "quick-start.txt"
  !insertmacro InstallCatalogues
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateDirectory "${START_MENU}"
  CreateShortCut "${START_MENU}\Corvane.lnk" "$INSTDIR\corvane.exe"
  CreateShortCut "${START_MENU}\${QUICK_START}.lnk" "$INSTDIR\${QUICK_START}.txt"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT} ${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\corvane.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; Only the files named here go: the folder may have been chosen with /D and hold anything,
; and the technician's settings and backups beside the programs must not vanish unasked.
Section "Uninstall"
  Delete "$INSTDIR\corvane.exe"
  Delete "$INSTDIR\corvane-cli.exe"
  Delete "$INSTDIR\${QUICK_START}.txt"
  !insertmacro UninstallCatalogues
  Delete "$INSTDIR\uninstall.exe"

  Delete "${START_MENU}\Corvane.lnk"
  Delete "${START_MENU}\${QUICK_START}.lnk"
  RMDir "${START_MENU}"

  RMDir "$INSTDIR"
  ${If} ${FileExists} "$INSTDIR\*.*"
    DetailPrint "$(Kept)"
    MessageBox MB_OK|MB_ICONINFORMATION "$(Kept)" /SD IDOK
  ${EndIf}

  ; Last: a silent uninstall has ended once the key is gone.
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
