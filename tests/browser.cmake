# A real browser engine against the served page: WebKitGTK in a window of its own (needs a
# display; the test command runs under Xvfb).
pkg_check_modules(BROWSER REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)
zerin_test(browser_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/browser_test.cc
           LIBS zerin_test_support PkgConfig::BROWSER TIMEOUT 180)
add_dependencies(browser_test zerin)
