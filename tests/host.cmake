zerin_test(host_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/host_test.cc LIBS zerin_test_support
           TIMEOUT 120)
add_dependencies(host_test zerin)
