; The player's setup for Windows (make package-windows): the program into the
; user's own programs folder, a Start-menu entry, an uninstaller registered for
; this user alone; no administrator rights asked. Started at the end unless
; silent (/S). makensis is given PACK_NAME, PACK_VERSION, WINDOWS_VERSION
; (four numbers), PROGRAM (the program to install), ICON and OUTFILE.
Unicode true
; A 64-bit setup, like the program: it runs where the program can, and under
; a wine without 32-bit support.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestSupportedOS Win10

!define PROGRAM_FILE "brisvaldine-installer.exe"
!define UNINSTALLER "uninstall.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\brisvaldine"

Name "${PACK_NAME}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Brisvaldine"
Icon "${ICON}"
UninstallIcon "${ICON}"
BrandingText "${PACK_NAME} ${PACK_VERSION}"

VIProductVersion "${WINDOWS_VERSION}"
VIFileVersion "${WINDOWS_VERSION}"
VIAddVersionKey /LANG=1049 "ProductName" "${PACK_NAME}"
VIAddVersionKey /LANG=1049 "FileDescription" "Установка ${PACK_NAME}"
VIAddVersionKey /LANG=1049 "ProductVersion" "${PACK_VERSION}"
VIAddVersionKey /LANG=1049 "FileVersion" "${PACK_VERSION}"
VIAddVersionKey /LANG=1049 "CompanyName" "${PACK_NAME}"
VIAddVersionKey /LANG=1049 "LegalCopyright" "© ${PACK_NAME}"

!include "MUI2.nsh"
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\${PROGRAM_FILE}"
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Russian"

Section "${PACK_NAME}"
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File "/oname=${PROGRAM_FILE}" "${PROGRAM}"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  CreateShortcut "$SMPROGRAMS\${PACK_NAME}.lnk" "$INSTDIR\${PROGRAM_FILE}" "" \
    "$INSTDIR\${PROGRAM_FILE}" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PACK_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${PACK_VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PACK_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${PROGRAM_FILE},0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; The setup's files go, and the program's own folder (its log, the Java it
; downloaded for NeoForge's installer, the window's Edge profile); the game's
; files and the launcher's profile stay.
Section "Uninstall"
  SetShellVarContext current
  RMDir /r "$LOCALAPPDATA\brisvaldine-installer"
  Delete "$SMPROGRAMS\${PACK_NAME}.lnk"
  Delete "$INSTDIR\${PROGRAM_FILE}"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
