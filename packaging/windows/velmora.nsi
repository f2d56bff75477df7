; SPDX-FileCopyrightText: 2026 The Velmora developers
; SPDX-License-Identifier: GPL-3.0-or-later

; The Windows installer: velmora.exe and velmora-cli.exe for the user who
; runs it (no administrator rights), a Start-menu entry, "Open with" for
; every picture type the programs read, and an uninstaller listed among the
; installed programs.
;
;   makensis -DVERSION=1.0.0 -DPROGRAMS=build-windows -DLICENCE=LICENSES/GPL-3.0-or-later.txt
;            -DOUTFILE=dist/velmora-1.0.0-setup.exe packaging/windows/velmora.nsi
;
; Silent use: velmora-1.0.0-setup.exe /S [/D=folder], and
; "<folder>\uninstall.exe" /S.

; A 64-bit installer for 64-bit programs: it runs where they run, and
; under wine64 alone.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!include "MUI2.nsh"

!ifndef VERSION | PROGRAMS | LICENCE | OUTFILE
!error "VERSION, PROGRAMS, LICENCE and OUTFILE must be defined"
!endif

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Velmora"
; The program's own file type, offered in "Open with" beside the user's
; default program for each picture type, which it never replaces.
!define PROGID "Velmora.Picture"

Name "Velmora"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Velmora"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "Velmora"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileDescription" "Velmora installer"
VIAddVersionKey /LANG=0 "CompanyName" "The Velmora developers"
VIAddVersionKey /LANG=0 "LegalCopyright" "2026 The Velmora developers. GPL-3.0-or-later."

!define MUI_ABORTWARNING
!define MUI_LANGDLL_ALLLANGUAGES

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${LICENCE}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\velmora.exe"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; The first is the default where the system's language is neither.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Japanese"

LangString StartMenuName ${LANG_ENGLISH} "Velmora"
LangString StartMenuName ${LANG_JAPANESE} "Velmora"
LangString OpenWithName ${LANG_ENGLISH} "Picture (Velmora)"
LangString OpenWithName ${LANG_JAPANESE} "画像 (Velmora)"

; Offers the program in "Open with" for one extension, beside whatever
; program the user has made its default.
!macro OfferExtension extension
    WriteRegStr HKCU "Software\Classes\${extension}\OpenWithProgids" "${PROGID}" ""
    WriteRegStr HKCU "Software\Classes\Applications\velmora.exe\SupportedTypes" "${extension}" ""
!macroend

; Takes the offer back; the extension's keys go only if nothing else is in
; them, so another program's registration stays.
!macro WithdrawExtension extension
    DeleteRegValue HKCU "Software\Classes\${extension}\OpenWithProgids" "${PROGID}"
    DeleteRegKey /ifempty HKCU "Software\Classes\${extension}\OpenWithProgids"
    DeleteRegKey /ifempty HKCU "Software\Classes\${extension}"
!macroend

; Runs the macro for each name the programs' readers take: BMP, PNG, JPEG,
; WebP, TIFF, HEIC, AVIF, GIF and JPEG XL.
!macro ForEachExtension action
    !insertmacro ${action} ".bmp"
    !insertmacro ${action} ".dib"
    !insertmacro ${action} ".png"
    !insertmacro ${action} ".jpg"
    !insertmacro ${action} ".jpeg"
    !insertmacro ${action} ".jpe"
    !insertmacro ${action} ".webp"
    !insertmacro ${action} ".tif"
    !insertmacro ${action} ".tiff"
    !insertmacro ${action} ".heic"
    !insertmacro ${action} ".heif"
    !insertmacro ${action} ".avif"
    !insertmacro ${action} ".gif"
    !insertmacro ${action} ".jxl"
!macroend

Function .onInit
    !insertmacro MUI_LANGDLL_DISPLAY
FunctionEnd

Function un.onInit
    !insertmacro MUI_UNGETLANGUAGE
FunctionEnd

Section "Velmora"
    SetShellVarContext current
    SetOutPath "$INSTDIR"
    File "${PROGRAMS}\velmora.exe"
    File "${PROGRAMS}\velmora-cli.exe"
    File "/oname=LICENCE.txt" "${LICENCE}"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    CreateShortcut "$SMPROGRAMS\$(StartMenuName).lnk" "$INSTDIR\velmora.exe"

    ; "Open with" for the picture types, for this user only.
    WriteRegStr HKCU "Software\Classes\${PROGID}" "" "$(OpenWithName)"
    WriteRegStr HKCU "Software\Classes\${PROGID}\DefaultIcon" "" "$INSTDIR\velmora.exe,0"
    WriteRegStr HKCU "Software\Classes\${PROGID}\shell\open\command" "" '"$INSTDIR\velmora.exe" -- "%1"'
    WriteRegStr HKCU "Software\Classes\Applications\velmora.exe\shell\open\command" "" '"$INSTDIR\velmora.exe" -- "%1"'
    !insertmacro ForEachExtension OfferExtension

    ; Listed among the installed programs, for this user.
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Velmora ${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "The Velmora developers"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\velmora.exe,0"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
    SetShellVarContext current
    Delete "$SMPROGRAMS\$(StartMenuName).lnk"
    !insertmacro ForEachExtension WithdrawExtension
    DeleteRegKey HKCU "Software\Classes\${PROGID}"
    DeleteRegKey HKCU "Software\Classes\Applications\velmora.exe"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
    Delete "$INSTDIR\velmora.exe"
    Delete "$INSTDIR\velmora-cli.exe"
    Delete "$INSTDIR\LICENCE.txt"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
SectionEnd
