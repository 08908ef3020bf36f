add_executable(static_bench ${CMAKE_CURRENT_LIST_DIR}/static_bench.cc)
target_link_libraries(static_bench PRIVATE zerin_bench_support)
add_dependencies(static_bench zerin)
