# An empty folder for this run's JSON lines: cmake -DLOG=FOLDER -P clear_log.cmake
file(REMOVE_RECURSE ${LOG})
file(MAKE_DIRECTORY ${LOG})
