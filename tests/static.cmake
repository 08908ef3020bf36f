zerin_test(static_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/static_test.cc LIBS zerin_test_support
           TIMEOUT 120)
add_dependencies(static_test zerin)
