# start_bench: the window's start (to mapped, to drawn) and the whole program's memory, beside a
# minimal WebKitGTK window (webkit_floor) showing the same page and a trivial one, on a virtual
# display of its own. webkit_floor is a benchmark tool and is never installed; kestral_bench.py
# sets the lookup worker's start beside it too.
pkg_check_modules(START_BENCH IMPORTED_TARGET x11 xext)
pkg_check_modules(WEBKIT_FLOOR IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)
if(TARGET zerin_window AND START_BENCH_FOUND AND WEBKIT_FLOOR_FOUND)
  add_executable(webkit_floor ${CMAKE_CURRENT_LIST_DIR}/webkit_floor.cc)
  target_link_libraries(webkit_floor PRIVATE PkgConfig::WEBKIT_FLOOR)

  add_executable(start_bench ${CMAKE_CURRENT_LIST_DIR}/start_bench.cc)
  target_include_directories(start_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  target_link_libraries(start_bench PRIVATE zerin_bench_support zerin_desktop_test_support
                                            PkgConfig::START_BENCH)
  add_dependencies(start_bench zerin webkit_floor)
endif()
