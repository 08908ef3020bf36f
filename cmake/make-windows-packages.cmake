# Makes the Windows packages (run by the build, see package-windows.cmake):
#
#   cmake -DVERSION=V -DSOURCE=DIR -DPROGRAMS="ZERIN.exe;KESTRAL.exe" -DICON=FILE -DMAKENSIS=FILE
#         -DWORK=DIR -DINSTALLER=FILE -DZIP=FILE -P make-windows-packages.cmake
#
# It stages WORK/ZERIN-V-windows-x64 (the programs, web/ and assets/), packs that folder into ZIP,
# writes the installer's lists of what it installs and removes (WORK/files.nsh), and has makensis
# build INSTALLER.
cmake_minimum_required(VERSION 3.25)
set(name ZERIN-${VERSION}-windows-x64)
set(stage ${WORK}/${name})
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${stage})
file(COPY ${PROGRAMS} DESTINATION ${stage})
file(COPY ${SOURCE}/web ${SOURCE}/assets DESTINATION ${stage} PATTERN node_modules EXCLUDE)

file(REMOVE ${ZIP})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${ZIP} --format=zip ${name}
                WORKING_DIRECTORY ${WORK} COMMAND_ERROR_IS_FATAL ANY)

# The installer installs the files one by one and its uninstaller removes exactly those, then each
# directory the installer made if it is empty (deepest first), so nothing a user put there is lost.
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${stage} ${stage}/*)
list(SORT files)
set(install "")
set(remove "")
set(dirs "")
set(size 0)
set(current_dir "-")
foreach(file ${files})
  # The names go into the script as they are: only plain ones are taken.
  if(NOT file MATCHES "^[A-Za-z0-9_./-]+$")
    message(FATAL_ERROR "${file}: a shipped file needs a plain name (letters, digits, _ . / -)")
  endif()
  get_filename_component(dir ${file} DIRECTORY)
  string(REPLACE "/" "\\" win_file ${file})
  string(REPLACE "/" "\\" win_dir "${dir}")
  if(NOT dir STREQUAL current_dir)
    set(current_dir "${dir}")
    if(dir STREQUAL "")
      string(APPEND install "  SetOutPath \"$INSTDIR\"\n")
    else()
      string(APPEND install "  SetOutPath \"$INSTDIR\\${win_dir}\"\n")
    endif()
    while(NOT dir STREQUAL "" AND NOT dir IN_LIST dirs)
      list(APPEND dirs ${dir})
      get_filename_component(dir ${dir} DIRECTORY)
    endwhile()
  endif()
  string(APPEND install "  File \"${stage}/${file}\"\n")
  string(APPEND remove "  Delete \"$INSTDIR\\${win_file}\"\n")
  file(SIZE ${stage}/${file} bytes)
  math(EXPR size "${size} + ${bytes}")
endforeach()
# Deepest first: a longer path sorts after its parent, so the reversed order removes children first.
list(SORT dirs)
list(REVERSE dirs)
foreach(dir ${dirs})
  string(REPLACE "/" "\\" win_dir ${dir})
  string(APPEND remove "  RMDir \"$INSTDIR\\${win_dir}\"\n")
endforeach()
math(EXPR size_kb "(${size} + 1023) / 1024")
file(WRITE ${WORK}/files.nsh
     "; What the installer of ZERIN ${VERSION} puts in place, written by the build.\n"
     "!define INSTALLED_SIZE_KB ${size_kb}\n"
     "!macro installProgramFiles\n${install}!macroend\n"
     "!macro removeProgramFiles\n${remove}!macroend\n")

execute_process(COMMAND ${MAKENSIS} -V2 -INPUTCHARSET UTF8 -DVERSION=${VERSION}
                        -DFILES=${WORK}/files.nsh -DICON=${ICON} -DOUTFILE=${INSTALLER}
                        ${SOURCE}/data/windows/zerin.nsi
                COMMAND_ERROR_IS_FATAL ANY)
