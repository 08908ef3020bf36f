add_executable(health_bench ${CMAKE_CURRENT_LIST_DIR}/health_bench.cc)
target_link_libraries(health_bench PRIVATE zerin_bench_support zerin_http)
add_dependencies(health_bench zerin)
