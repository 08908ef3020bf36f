# The native window on a desktop of its own: each case starts a virtual display with a window
# manager, runs zerin on it and measures its window through the X protocol.
pkg_check_modules(DESKTOP REQUIRED IMPORTED_TARGET x11 xtst gdk-pixbuf-2.0)
add_library(zerin_desktop_test_support STATIC ${CMAKE_CURRENT_LIST_DIR}/support/desktop.cc)
target_link_libraries(zerin_desktop_test_support PUBLIC zerin_test_support PRIVATE PkgConfig::DESKTOP)
target_compile_definitions(zerin_desktop_test_support PRIVATE ZERIN_BINARY_DIR="${PROJECT_BINARY_DIR}")

zerin_test(window_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/window_test.cc
           LIBS zerin_desktop_test_support TIMEOUT 240)
add_dependencies(window_test zerin)
