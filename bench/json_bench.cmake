add_executable(json_bench ${CMAKE_CURRENT_SOURCE_DIR}/json_bench.cc)
target_link_libraries(json_bench PRIVATE zerin_json)
