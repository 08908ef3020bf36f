# The Debian package (tests/package/deb_e2e.py): made by cpack and checked as any user; installed
# with apt, run and removed as root (a skip otherwise). It runs alone, since it installs a system
# package while the other tests would run. A sanitized build is not one to ship, and is not packaged.
find_program(ZERIN_PYTHON3 python3)
if(ZERIN_PYTHON3 AND TARGET zerin AND TARGET kestral AND NOT ZERIN_SANITIZE)
  add_test(NAME package_deb
           COMMAND ${ZERIN_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/package/deb_e2e.py
                   --build ${PROJECT_BINARY_DIR} --source ${PROJECT_SOURCE_DIR}
                   --scratch ${PROJECT_BINARY_DIR}/package-test --version ${PROJECT_VERSION})
  set_tests_properties(package_deb PROPERTIES TIMEOUT 600 SKIP_RETURN_CODE 77 RUN_SERIAL ON
                       LABELS package)
endif()
