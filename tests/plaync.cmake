# Character lookup: a stand-in worker program that the lookup tests run in place of KESTRAL.
add_executable(plaync_stand_in_worker ${CMAKE_CURRENT_LIST_DIR}/plaync/stand_in_worker.cc)
