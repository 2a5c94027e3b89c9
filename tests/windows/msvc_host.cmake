# Builds a host (msvc_host.c, or SOURCE) as Microsoft's toolchain builds
# one: clang in MSVC mode, lld-link, the given import library (tarvix.lib)
# and one of KERNEL32 made here, with no C runtime. With EMULATOR, runs it
# too (run_host.cmake).
#   -DCLANG -DLLD_LINK -DDLLTOOL -DBITS=32|64 -DINCLUDE_DIR -DIMPORT_LIBRARY
#   -DOUTPUT=.../msvc_host.exe [-DSOURCE=...] [-DEMULATOR="program arguments"]
cmake_minimum_required(VERSION 3.25)

if(BITS EQUAL 32)
  set(target i686-pc-windows-msvc)
  set(machine i386)
else()
  set(target x86_64-pc-windows-msvc)
  set(machine i386:x86-64)
endif()
set(work ${OUTPUT}.parts)
file(MAKE_DIRECTORY ${work})

# x64 symbols carry no stdcall decoration.
file(READ ${CMAKE_CURRENT_LIST_DIR}/kernel32.def kernel32)
if(BITS EQUAL 64)
  string(REGEX REPLACE "@[0-9]+" "" kernel32 "${kernel32}")
endif()
file(WRITE ${work}/kernel32.def "${kernel32}")
execute_process(COMMAND ${DLLTOOL} -m ${machine} -k -d ${work}/kernel32.def -l ${work}/kernel32.lib
                COMMAND_ERROR_IS_FATAL ANY)

if(NOT DEFINED SOURCE)
  set(SOURCE ${CMAKE_CURRENT_LIST_DIR}/msvc_host.c)
endif()
execute_process(COMMAND ${CLANG} --target=${target} -ffreestanding -O2 -Wall -Wextra -Werror
                        -I${INCLUDE_DIR} -c ${SOURCE} -o ${work}/msvc_host.obj
                COMMAND_ERROR_IS_FATAL ANY)
# lld-link's defaults for the target, /safeseh on 32-bit among them.
execute_process(COMMAND ${LLD_LINK} /nologo /entry:start /subsystem:console /nodefaultlib
                        /out:${OUTPUT} ${work}/msvc_host.obj ${IMPORT_LIBRARY} ${work}/kernel32.lib
                COMMAND_ERROR_IS_FATAL ANY)

if(DEFINED EMULATOR)
  set(HOST ${OUTPUT})
  include(${CMAKE_CURRENT_LIST_DIR}/run_host.cmake)
endif()
