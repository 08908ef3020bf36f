# What the Windows build needs besides the compiler: Boost's header-only libraries, GoogleTest
# built from source, and the programs' link settings. Included from the top-level list when the
# target is Windows, in place of the host's installed packages.

# Windows 10 and later; no min/max macros from <windows.h>.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 NOMINMAX)
# The C and C++ runtimes and the thread library go into each program, so the .exe files run on a
# Windows that has none of mingw's DLLs.
add_link_options(-static -static-libgcc -static-libstdc++)
# GCC 12 reports false overlaps in std::string concatenation at -O3 (its bug 105329).
add_compile_options(-Wno-restrict)

find_package(Threads REQUIRED)

# Boost's headers do not depend on the platform, but the directory that holds them also holds the
# host's C library: only the boost directory itself is put on the include path, through a link.
set(ZERIN_BOOST_HEADERS /usr/include/boost CACHE PATH "Boost headers (the boost directory)")
if(NOT EXISTS ${ZERIN_BOOST_HEADERS}/version.hpp)
  message(FATAL_ERROR "Boost headers not found at ${ZERIN_BOOST_HEADERS}")
endif()
set(zerin_boost_root ${PROJECT_BINARY_DIR}/boost-include)
file(MAKE_DIRECTORY ${zerin_boost_root})
file(CREATE_LINK ${ZERIN_BOOST_HEADERS} ${zerin_boost_root}/boost SYMBOLIC)

add_library(zerin_boost_headers INTERFACE)
target_include_directories(zerin_boost_headers SYSTEM INTERFACE ${zerin_boost_root})
target_compile_definitions(zerin_boost_headers INTERFACE BOOST_ALL_NO_LIB)
# Asio's sockets.
target_link_libraries(zerin_boost_headers INTERFACE ws2_32 mswsock)
add_library(Boost::headers ALIAS zerin_boost_headers)

# Boost.JSON and Boost.URL in their header-only form: each compiled once, from its src.hpp.
set(zerin_boost_src ${PROJECT_BINARY_DIR}/boost-src)
foreach(lib json url)
  file(WRITE ${zerin_boost_src}/boost_${lib}.cc.in "#include <boost/${lib}/src.hpp>\n")
  configure_file(${zerin_boost_src}/boost_${lib}.cc.in ${zerin_boost_src}/boost_${lib}.cc COPYONLY)
  add_library(zerin_boost_${lib} STATIC ${zerin_boost_src}/boost_${lib}.cc)
  target_link_libraries(zerin_boost_${lib} PUBLIC zerin_boost_headers)
  target_compile_options(zerin_boost_${lib} PRIVATE -w)
  add_library(Boost::${lib} ALIAS zerin_boost_${lib})
endforeach()

# GoogleTest from Debian's source package, built for the target (it names its targets GTest::gtest
# and GTest::gtest_main itself).
set(ZERIN_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(${ZERIN_GOOGLETEST_SOURCE} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# The programs' resources: version, manifest and (for the host) the icon, made from data/zerin.svg.
enable_language(RC)
find_program(ZERIN_RSVG_CONVERT rsvg-convert REQUIRED)
find_program(ZERIN_PYTHON3 python3 REQUIRED)
set(zerin_icon ${PROJECT_BINARY_DIR}/resources/zerin.ico)
set(zerin_icon_pngs)
foreach(size 16 20 24 32 40 48 64 256)
  set(png ${PROJECT_BINARY_DIR}/resources/zerin-${size}.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${ZERIN_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${PROJECT_SOURCE_DIR}/data/zerin.svg
    DEPENDS ${PROJECT_SOURCE_DIR}/data/zerin.svg)
  list(APPEND zerin_icon_pngs ${png})
endforeach()
add_custom_command(OUTPUT ${zerin_icon}
  COMMAND ${ZERIN_PYTHON3} ${PROJECT_SOURCE_DIR}/cmake/make_ico.py ${zerin_icon} ${zerin_icon_pngs}
  DEPENDS ${zerin_icon_pngs} ${PROJECT_SOURCE_DIR}/cmake/make_ico.py
  COMMENT "Making the program icon")
add_custom_target(zerin_icon DEPENDS ${zerin_icon})

# A windowed (GUI-subsystem) program named `program`.exe with its resources; WITH_ICON gives it the
# program icon as icon group 1.
function(zerin_windows_program target)
  cmake_parse_arguments(P "WITH_ICON" "PROGRAM;DESCRIPTION" "" ${ARGN})
  set(ZERIN_RC_PROGRAM ${P_PROGRAM})
  set(ZERIN_RC_DESCRIPTION ${P_DESCRIPTION})
  set(ZERIN_RC_MANIFEST ${PROJECT_SOURCE_DIR}/cmake/program.manifest)
  string(REPLACE "." "," ZERIN_RC_VERSION_COMMAS "${PROJECT_VERSION}.0")
  set(ZERIN_RC_ICON "")
  if(P_WITH_ICON)
    set(ZERIN_RC_ICON "1 ICON \"${zerin_icon}\"")
  endif()
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/program.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${ZERIN_RC_MANIFEST}")
  if(P_WITH_ICON)
    # The icon is generated; the target makes it before the resource compiler runs.
    set_property(SOURCE ${rc} APPEND PROPERTY OBJECT_DEPENDS ${zerin_icon})
    add_dependencies(${target} zerin_icon)
  endif()
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${P_PROGRAM} WIN32_EXECUTABLE ON)
endfunction()

# The unit tests that hold on every system, cross-built and run under Wine.
set(ZERIN_WINDOWS_TESTS json_test platform_test)

# Tests run the Windows programs under Wine, through a launcher that keeps the build's own prefix.
set(ZERIN_WINE_PREFIX ${PROJECT_BINARY_DIR}/wine-prefix)
set(ZERIN_WINE_RUN ${PROJECT_BINARY_DIR}/wine-run)
configure_file(${PROJECT_SOURCE_DIR}/cmake/wine-run.in ${ZERIN_WINE_RUN} @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${ZERIN_WINE_RUN})
