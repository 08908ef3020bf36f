# The lookup endpoints of the real host over HTTP, with the stand-in worker.
if(TARGET zerin_test_support AND TARGET zerin)
  zerin_test(lookup_host_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/lookup/lookup_host_test.cc
             LIBS zerin_test_support zerin_lookup_client TIMEOUT 180)
  target_compile_definitions(lookup_host_test PRIVATE
    ZERIN_STAND_IN_WORKER="$<TARGET_FILE:lookup_stand_in_worker>")
  add_dependencies(lookup_host_test zerin lookup_stand_in_worker)
endif()

# One search through the real host, the real worker and the stand-in official site of the worker's
# own end-to-end tests (needs root for its namespace and a display; a skip otherwise).
find_program(ZERIN_PYTHON3 python3)
if(ZERIN_PYTHON3 AND TARGET kestral AND TARGET zerin)
  add_test(NAME lookup_e2e_search_through_host
           COMMAND ${ZERIN_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/lookup/host_e2e.py
                   --zerin $<TARGET_FILE:zerin> --kestral $<TARGET_FILE:kestral>
                   --source ${PROJECT_SOURCE_DIR})
  set_tests_properties(lookup_e2e_search_through_host PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77
                       LABELS kestral_e2e)
endif()
