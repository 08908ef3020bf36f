# Character lookup: a stand-in worker program that the lookup tests run in place of KESTRAL.
add_executable(plaync_stand_in_worker ${CMAKE_CURRENT_LIST_DIR}/plaync/stand_in_worker.cc)

# The lookup endpoints of the real host over HTTP, with the stand-in worker.
if(TARGET zerin_test_support AND TARGET zerin)
  zerin_test(plaync_host_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/plaync/lookup_host_test.cc
             LIBS zerin_test_support zerin_plaync TIMEOUT 180)
  target_compile_definitions(plaync_host_test PRIVATE
    ZERIN_STAND_IN_WORKER="$<TARGET_FILE:plaync_stand_in_worker>")
  add_dependencies(plaync_host_test zerin plaync_stand_in_worker)
endif()
