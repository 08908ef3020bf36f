# page_bench: the page with 64 characters and a year of growth history in Debian's chromium
# against a real host: time to show it, a click drawn and saved, beside floors measured in the same
# run. scripts/bench runs it; alone: cmake --build build --target page_bench
find_program(ZERIN_NODE node)
if(ZERIN_NODE)
  add_custom_target(page_bench
                    COMMAND ${CMAKE_COMMAND} -E env ZERIN_BIN=$<TARGET_FILE:zerin>
                            ${ZERIN_NODE} ${CMAKE_CURRENT_SOURCE_DIR}/page_bench.mjs
                    DEPENDS zerin USES_TERMINAL)
endif()
