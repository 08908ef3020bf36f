# The state store under SIGKILL: a child saves in a loop and is killed at random moments.
add_executable(state_save_loop state/save_loop.cc)
target_link_libraries(state_save_loop PRIVATE zerin_state)
zerin_test(state_crash_test SOURCES state/crash_test.cc LIBS zerin_state TIMEOUT 120)
target_compile_definitions(state_crash_test PRIVATE
                           SAVE_LOOP_PATH="$<TARGET_FILE:state_save_loop>")
add_dependencies(state_crash_test state_save_loop)

# The state, reference and status endpoints over real HTTP against `zerin -serve-only`.
zerin_test(state_api_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/state/api_test.cc
           LIBS zerin_test_support zerin_state TIMEOUT 180)
add_dependencies(state_api_test zerin)
