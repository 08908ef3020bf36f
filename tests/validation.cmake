# The host's validation run in its real window, on a desktop of its own (virtual display and window
# manager, from the window tests' support): zerin with -ci-* options, its report and files read back.
zerin_test(validation_window_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/validation_test.cc
           LIBS zerin_desktop_test_support TIMEOUT 300)
target_compile_definitions(validation_window_test PRIVATE ZERIN_VERSION="${PROJECT_VERSION}")
add_dependencies(validation_window_test zerin)

# The run's live lookup through the real worker against the stand-in official site, stored in the
# profile (tests/lookup/validation_e2e.py; needs root for its namespace, a skip otherwise).
find_program(ZERIN_PYTHON3 python3)
if(ZERIN_PYTHON3 AND TARGET kestral AND TARGET zerin)
  add_test(NAME validation_e2e_live_lookup
           COMMAND ${ZERIN_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/lookup/validation_e2e.py
                   --zerin $<TARGET_FILE:zerin> --kestral $<TARGET_FILE:kestral>
                   --source ${PROJECT_SOURCE_DIR})
  set_tests_properties(validation_e2e_live_lookup PROPERTIES TIMEOUT 600 SKIP_RETURN_CODE 77
                       LABELS kestral_e2e)
endif()
