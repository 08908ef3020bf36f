# `cmake --install` into a scratch prefix, and the installed launcher serving the installed page.
zerin_test(install_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/install_test.cc LIBS zerin_test_support
           TIMEOUT 120)
target_compile_definitions(install_test PRIVATE ZERIN_CMAKE="${CMAKE_COMMAND}"
                           ZERIN_BUILD_DIR="${PROJECT_BINARY_DIR}")
add_dependencies(install_test zerin kestral)
