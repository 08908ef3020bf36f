# The backup and restore endpoints over real HTTP against `zerin -serve-only`.
zerin_test(backup_api_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/backup/api_test.cc
           LIBS zerin_test_support zerin_state TIMEOUT 180)
add_dependencies(backup_api_test zerin)
