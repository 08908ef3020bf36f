# System and toolkit calls stay in src/platform: a scan of the sources, run with every test.
find_program(ZERIN_PYTHON3 python3 REQUIRED)
add_test(NAME platform_calls_stay_in_platform
         COMMAND ${ZERIN_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/layering/platform_calls.py
                 --source ${PROJECT_SOURCE_DIR})
# The parts of the HTTP library and of the API include each other in one order, and the HTTP
# library knows nothing of the product.
add_test(NAME http_and_api_include_in_order
         COMMAND ${ZERIN_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/layering/include_order.py
                 --source ${PROJECT_SOURCE_DIR} src/http src/api)
