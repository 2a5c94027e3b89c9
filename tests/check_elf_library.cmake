# The shared library's binary interface: its machine, its SONAME, what it
# needs at run time, and exactly the nine exported names.
find_program(OBJDUMP NAMES objdump REQUIRED)
find_program(NM NAMES nm REQUIRED)

execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY} OUTPUT_VARIABLE headers COMMAND_ERROR_IS_FATAL ANY)
if(NOT headers MATCHES "file format ${FORMAT}\n")
  message(FATAL_ERROR "not an ${FORMAT} library:\n${headers}")
endif()
string(REGEX MATCHALL "NEEDED +[^\n]+" needed "${headers}")
string(REGEX REPLACE "NEEDED +" "" needed "${needed}")
# A sanitized build also needs the sanitizers' run-time libraries.
if(SANITIZERS)
  list(FILTER needed EXCLUDE REGEX "^lib(asan|ubsan)\\.so")
endif()
if(NOT needed STREQUAL "libc.so.6")
  message(FATAL_ERROR "needs ${needed}; expected only libc.so.6")
endif()
if(NOT headers MATCHES "SONAME +libtarvix\\.so\\.1\n")
  message(FATAL_ERROR "SONAME is not libtarvix.so.1:\n${headers}")
endif()

execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY} OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "[^ \n]+ [^ \n]+\n" entries "${symbols}")
set(exported "")
foreach(entry IN LISTS entries)
  string(REGEX REPLACE "^([^ ]+) ([^\n]+)\n$" "\\2:\\1" entry "${entry}")
  list(APPEND exported "${entry}")
endforeach()
list(SORT exported)
# Functions in the text section (T), data in the data or BSS section (B/D).
set(expected "ProcCaps:B" "ProcInfo:B" "destroy_caps:T" "getCPUInfo:T" "getCap:T"
             "libStarted:B" "lib_shutdown:T" "lib_start:T" "numCaps:B")
if(NOT exported STREQUAL expected)
  message(FATAL_ERROR "exports ${exported}\nexpected ${expected}")
endif()
message(STATUS "exports exactly: ${exported}")
