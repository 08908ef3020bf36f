# The page's tests. The pure rules (week boundaries, counters, totals, the save queue, the guide's
# texts) run under node's test runner; the page itself runs in Debian's chromium, driven by
# playwright-core (npm, installed by scripts/setup-debian), against a real `zerin -serve-only`
# whose lookups run the stand-in worker.
find_program(ZERIN_NODE node REQUIRED)
file(GLOB web_unit_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/web/unit/*.test.mjs)
add_test(NAME web_rules COMMAND ${ZERIN_NODE} --test ${web_unit_tests})
set_tests_properties(web_rules PROPERTIES TIMEOUT 60)

file(GLOB web_browser_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/web/browser/*.test.mjs)
foreach(file ${web_browser_tests})
  get_filename_component(name ${file} NAME_WE)
  add_test(NAME web_page_${name} COMMAND ${ZERIN_NODE} --test ${file})
  set_tests_properties(web_page_${name} PROPERTIES TIMEOUT 240 ENVIRONMENT
    "ZERIN_BIN=$<TARGET_FILE:zerin>;ZERIN_STAND_IN=$<TARGET_FILE:lookup_stand_in_worker>")
endforeach()
