# The DLL's binary interface: an image of FORMAT (pei-i386, a PE32 image, or
# pei-x86-64, PE32+), importing only the system's own DLLs, exporting exactly
# the twelve names, the four data symbols as data (the import library has no
# call thunk for them).
if(FORMAT STREQUAL "pei-i386")
  set(kind PE32)
  set(magic "010b[ \t]+\\(PE32\\)")
  # C symbols of i386 Windows begin with an underscore.
  set(symbol_prefix _)
elseif(FORMAT STREQUAL "pei-x86-64")
  set(kind PE32+)
  set(magic "020b[ \t]+\\(PE32\\+\\)")
  set(symbol_prefix "")
else()
  message(FATAL_ERROR "no PE format '${FORMAT}' (pei-i386, pei-x86-64)")
endif()
execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY} OUTPUT_VARIABLE headers COMMAND_ERROR_IS_FATAL ANY)
if(NOT headers MATCHES "file format ${FORMAT}\n" OR NOT headers MATCHES "Magic[ \t]+${magic}")
  message(FATAL_ERROR "not a ${kind} image of format ${FORMAT}:\n${headers}")
endif()

string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
string(REGEX REPLACE "DLL Name: " "" imports "${imports}")
list(SORT imports)
if(NOT imports STREQUAL "KERNEL32.dll;msvcrt.dll")
  message(FATAL_ERROR "imports ${imports}; expected only KERNEL32.dll and msvcrt.dll")
endif()

string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n([^\n]+\n)+" names "${headers}")
string(REGEX MATCHALL "\t\\[ *[0-9]+\\] [^\n]+" exported "${names}")
string(REGEX REPLACE "\t\\[ *[0-9]+\\] " "" exported "${exported}")
list(SORT exported)
set(expected ProcCaps ProcInfo destroy_caps getCPUInfo getCPUInfo@0 getCap getCap@4
             libStarted lib_shutdown lib_shutdown@0 lib_start numCaps)
if(NOT exported STREQUAL expected)
  message(FATAL_ERROR "exports ${exported}\nexpected ${expected}")
endif()

execute_process(COMMAND ${NM} ${IMPORT_LIBRARY} OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL " T ${symbol_prefix}[^\n]+" thunks "${symbols}")
string(REGEX REPLACE " T ${symbol_prefix}" "" thunks "${thunks}")
list(SORT thunks)
set(functions destroy_caps getCPUInfo getCPUInfo@0 getCap getCap@4 lib_shutdown lib_shutdown@0 lib_start)
if(NOT thunks STREQUAL functions)
  message(FATAL_ERROR "call thunks for ${thunks}\nexpected them for the functions only: ${functions}")
endif()
message(STATUS "exports exactly: ${exported}; imports ${imports}")
