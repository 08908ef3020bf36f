# kestral_bench: one successful lookup by the worker against the stand-in site (as root, under
# xvfb-run). Build the target to run it: cmake --build build --target kestral_bench
find_program(ZERIN_PYTHON3 python3)
if(ZERIN_PYTHON3 AND TARGET kestral)
  add_custom_target(kestral_bench
                    COMMAND ${ZERIN_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/kestral_bench.py
                            --kestral $<TARGET_FILE:kestral>
                    DEPENDS kestral USES_TERMINAL)
endif()
