# End-to-end tests of the kestral worker against the stand-in official site (tests/kestral/). Each
# case runs the real binary in its own mount and network namespace; they need root and a display
# (the suite runs under xvfb-run) and report a skip when not root.
find_program(ZERIN_PYTHON3 python3)
if(ZERIN_PYTHON3 AND TARGET kestral)
  set(kestral_e2e_cases links network click settles redirect profile blocked multiple timeout
      no_class wrong_route decode_failure watchdog)
  foreach(case ${kestral_e2e_cases})
    add_test(NAME kestral_e2e_${case}
             COMMAND ${ZERIN_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/kestral/e2e.py
                     --kestral $<TARGET_FILE:kestral> --case ${case})
    set_tests_properties(kestral_e2e_${case} PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77
                         LABELS kestral_e2e)
  endforeach()
endif()

# A harness that runs the probe with its window on screen and takes a picture of it.
pkg_check_modules(KESTRAL_GTK REQUIRED IMPORTED_TARGET gtk+-3.0)
add_executable(kestral_visible_probe ${CMAKE_CURRENT_SOURCE_DIR}/kestral/visible_probe.cc)
target_link_libraries(kestral_visible_probe PRIVATE zerin_lookup_worker PkgConfig::KESTRAL_GTK)
if(ZERIN_PYTHON3 AND TARGET kestral)
  add_test(NAME kestral_e2e_visible
           COMMAND ${ZERIN_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/kestral/e2e.py
                   --kestral $<TARGET_FILE:kestral> --case visible
                   --visible-probe $<TARGET_FILE:kestral_visible_probe>)
  set_tests_properties(kestral_e2e_visible PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77
                       LABELS kestral_e2e)
endif()
