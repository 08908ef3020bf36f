; The Windows installer of ZERIN, made by makensis from the staged program folder (the build runs
; cmake/package-windows.cmake, which stages the folder and calls makensis):
;
;   makensis -INPUTCHARSET UTF8 -DVERSION=1.0.42 -DFILES=files.nsh -DICON=zerin.ico
;            -DOUTFILE=ZERIN-1.0.42-setup.exe zerin.nsi
;
; FILES, written by the build from the staged folder, defines INSTALLED_SIZE_KB and the macros
; installProgramFiles and removeProgramFiles, so the uninstaller removes exactly what the
; installer put in place. The user's data root (%APPDATA%\Vantorel) is never touched.
;
; Per user and without administrator rights: the programs go to %LOCALAPPDATA%\Programs\ZERIN,
; the shortcuts to the user's start menu and desktop, the uninstall registration to HKCU.

Unicode true
Target amd64-unicode
RequestExecutionLevel user
ManifestDPIAware true
SetCompressor /SOLID lzma

!include MUI2.nsh
!include LogicLib.nsh
!include Sections.nsh
!include ${FILES}

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\ZERIN"
; The window class of ZERIN's window (and of KESTRAL's probe window).
!define WINDOW_CLASS "ZerinWebViewWindow"
; The client key the WebView2 runtime's installer registers, and where Microsoft offers it.
!define WEBVIEW2_CLIENT "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW2_URL "https://developer.microsoft.com/microsoft-edge/webview2/"

Name "ZERIN"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\ZERIN"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "ZERIN ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "ZERIN"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileDescription" "ZERIN ${VERSION} 설치 프로그램"
VIAddVersionKey /LANG=0 "CompanyName" "Vantorel"
VIAddVersionKey /LANG=0 "LegalCopyright" "Vantorel"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_FINISHPAGE_RUN "$INSTDIR\ZERIN.exe"

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Korean"

LangString SectionProgram ${LANG_KOREAN} "ZERIN 프로그램"
LangString SectionDesktop ${LANG_KOREAN} "바탕 화면 바로 가기"
LangString StillRunning ${LANG_KOREAN} "ZERIN이 실행 중입니다.$\r$\n$\r$\nZERIN 창을 닫은 뒤 [다시 시도]를 누르세요. [취소]를 누르면 아무것도 바꾸지 않고 끝냅니다."
LangString WebView2Missing ${LANG_KOREAN} "ZERIN 창을 열려면 Microsoft Edge WebView2 런타임이 필요하지만, 이 컴퓨터에서 찾지 못했습니다.$\r$\n$\r$\nWebView2 런타임은 Microsoft가 아래 페이지에서 무료로 제공합니다.$\r$\n${WEBVIEW2_URL}$\r$\n$\r$\n지금 이 페이지를 여시겠습니까?"
LangString WebView2MissingDetail ${LANG_KOREAN} "WebView2 런타임이 없습니다: ${WEBVIEW2_URL}"

; Waits until no ZERIN runs: while its window is open, or a program of this installation is
; running (Windows refuses to open a running program's file for writing), the user is asked to
; close it; Cancel ends the installer (or uninstaller) with nothing changed.
!macro defineWaitUntilClosed prefix
  Function ${prefix}waitUntilClosed
    Push $0
    Push $1
    ${Do}
      StrCpy $0 0
      FindWindow $1 "${WINDOW_CLASS}"
      ${If} $1 <> 0
        StrCpy $0 1
      ${EndIf}
      ${If} ${FileExists} "$INSTDIR\ZERIN.exe"
        ClearErrors
        FileOpen $1 "$INSTDIR\ZERIN.exe" a
        ${If} ${Errors}
          StrCpy $0 1
        ${Else}
          FileClose $1
        ${EndIf}
      ${EndIf}
      ${If} ${FileExists} "$INSTDIR\KESTRAL.exe"
        ClearErrors
        FileOpen $1 "$INSTDIR\KESTRAL.exe" a
        ${If} ${Errors}
          StrCpy $0 1
        ${Else}
          FileClose $1
        ${EndIf}
      ${EndIf}
      ${If} $0 = 0
        ${Break}
      ${EndIf}
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(StillRunning)" /SD IDCANCEL IDRETRY +2
      Abort
    ${Loop}
    Pop $1
    Pop $0
  FunctionEnd
!macroend
!insertmacro defineWaitUntilClosed ""
!insertmacro defineWaitUntilClosed "un."

; Sets $0 to 1 when the WebView2 runtime is registered under ROOT\KEY with a version ("pv" other
; than empty or 0.0.0.0).
!macro checkWebView2 root key
  ReadRegStr $1 ${root} "${key}" "pv"
  ${If} $1 != ""
  ${AndIf} $1 != "0.0.0.0"
    StrCpy $0 1
  ${EndIf}
!macroend

Section "$(SectionProgram)" SectionProgram
  SectionIn RO
  SetShellVarContext current
  Call waitUntilClosed

  ; An earlier installation's uninstaller removes the program files it put there (and only those),
  ; so that no file of the earlier version stays behind; everything else is kept.
  ${If} ${FileExists} "$INSTDIR\uninstall.exe"
    DetailPrint "$INSTDIR\uninstall.exe /S"
    ExecWait '"$INSTDIR\uninstall.exe" /S _?=$INSTDIR'
  ${EndIf}

  !insertmacro installProgramFiles
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\ZERIN.lnk" "$INSTDIR\ZERIN.exe" "" "$INSTDIR\ZERIN.exe" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "ZERIN"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Vantorel"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\ZERIN.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" ${INSTALLED_SIZE_KB}
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "DesktopShortcut" 0
SectionEnd

Section "$(SectionDesktop)" SectionDesktop
  SetShellVarContext current
  CreateShortcut "$DESKTOP\ZERIN.lnk" "$INSTDIR\ZERIN.exe" "" "$INSTDIR\ZERIN.exe" 0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "DesktopShortcut" 1
SectionEnd

; The window needs the WebView2 runtime; the programs install and serve without it, so a missing
; runtime is reported, not refused.
Section "-WebView2"
  StrCpy $0 0
  SetRegView 64
  !insertmacro checkWebView2 HKLM "SOFTWARE\WOW6432Node\${WEBVIEW2_CLIENT}"
  !insertmacro checkWebView2 HKLM "SOFTWARE\${WEBVIEW2_CLIENT}"
  !insertmacro checkWebView2 HKCU "Software\${WEBVIEW2_CLIENT}"
  ${If} $0 = 0
    DetailPrint "$(WebView2MissingDetail)"
    MessageBox MB_YESNO|MB_ICONINFORMATION "$(WebView2Missing)" /SD IDNO IDNO +2
    ExecShell "open" "${WEBVIEW2_URL}"
  ${EndIf}
SectionEnd

; A reinstallation keeps the earlier choice of a desktop shortcut.
Function .onInit
  ClearErrors
  ReadRegDWORD $0 HKCU "${UNINSTALL_KEY}" "DesktopShortcut"
  ${IfNot} ${Errors}
  ${AndIf} $0 = 0
    !insertmacro UnselectSection ${SectionDesktop}
  ${EndIf}
FunctionEnd

Section "Uninstall"
  SetShellVarContext current
  Call un.waitUntilClosed
  !insertmacro removeProgramFiles
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\ZERIN.lnk"
  Delete "$DESKTOP\ZERIN.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
