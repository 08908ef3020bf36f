add_executable(state_doc_bench ${CMAKE_CURRENT_SOURCE_DIR}/state_doc_bench.cc)
target_include_directories(state_doc_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(state_doc_bench PRIVATE zerin_state Boost::json)
