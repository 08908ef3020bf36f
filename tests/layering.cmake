# System and toolkit calls stay in src/platform: a scan of the sources, run with every test.
find_program(ZERIN_PYTHON3 python3 REQUIRED)
add_test(NAME platform_calls_stay_in_platform
         COMMAND ${ZERIN_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/layering/platform_calls.py
                 --source ${PROJECT_SOURCE_DIR})
