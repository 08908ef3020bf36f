add_executable(health_bench ${CMAKE_CURRENT_LIST_DIR}/health_bench.cc
               ${CMAKE_CURRENT_LIST_DIR}/load.cc)
target_include_directories(health_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(health_bench PRIVATE zerin_test_support Boost::headers Threads::Threads)
target_compile_definitions(health_bench PRIVATE BOOST_BEAST_USE_STD_STRING_VIEW)
add_dependencies(health_bench zerin)
