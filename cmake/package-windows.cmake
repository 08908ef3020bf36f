# The Windows packages, made with every build from one staged folder (the two programs, web/ and
# assets/) by cmake/make-windows-packages.cmake:
#   ZERIN-<version>-setup.exe         the installer (NSIS, data/windows/zerin.nsi)
#   ZERIN-<version>-windows-x64.zip   the same folder, to run from anywhere
find_program(ZERIN_MAKENSIS makensis REQUIRED)
set(ZERIN_WINDOWS_INSTALLER ${PROJECT_BINARY_DIR}/ZERIN-${PROJECT_VERSION}-setup.exe)
set(ZERIN_WINDOWS_ZIP ${PROJECT_BINARY_DIR}/ZERIN-${PROJECT_VERSION}-windows-x64.zip)
file(GLOB_RECURSE zerin_interface_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/web/*
     ${PROJECT_SOURCE_DIR}/assets/*)
set(zerin_packaging_inputs ${PROJECT_SOURCE_DIR}/cmake/make-windows-packages.cmake
    ${PROJECT_SOURCE_DIR}/data/windows/zerin.nsi)
add_custom_command(
  OUTPUT ${ZERIN_WINDOWS_INSTALLER} ${ZERIN_WINDOWS_ZIP}
  COMMAND ${CMAKE_COMMAND} -DVERSION=${PROJECT_VERSION} -DSOURCE=${PROJECT_SOURCE_DIR}
          -DPROGRAMS=$<TARGET_FILE:zerin>$<SEMICOLON>$<TARGET_FILE:kestral>
          -DICON=${zerin_icon} -DMAKENSIS=${ZERIN_MAKENSIS} -DWORK=${PROJECT_BINARY_DIR}/package
          -DINSTALLER=${ZERIN_WINDOWS_INSTALLER} -DZIP=${ZERIN_WINDOWS_ZIP}
          -P ${PROJECT_SOURCE_DIR}/cmake/make-windows-packages.cmake
  DEPENDS zerin kestral ${zerin_icon} ${zerin_interface_files} ${zerin_packaging_inputs}
  COMMENT "Making the installer and the portable zip of ZERIN ${PROJECT_VERSION}"
  VERBATIM)
add_custom_target(zerin_windows_packages ALL
                  DEPENDS ${ZERIN_WINDOWS_INSTALLER} ${ZERIN_WINDOWS_ZIP})
