# What the benchmarks share: a keep-alive load generator, nginx as a baseline, the goal lines.
add_library(zerin_bench_support STATIC ${CMAKE_CURRENT_LIST_DIR}/load.cc
                                       ${CMAKE_CURRENT_LIST_DIR}/nginx.cc)
target_include_directories(zerin_bench_support PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(zerin_bench_support PUBLIC zerin_test_support Boost::headers Threads::Threads)
