# Runs HOST, under EMULATOR when given, and fails unless it exits 0. With
# FIXTURE (a file of tests/processors/), what it prints must also be that
# processor's record and list as msvc_host.c prints them.
#   -DHOST [-DEMULATOR="program arguments"] [-DFIXTURE]
cmake_minimum_required(VERSION 3.25)

separate_arguments(emulator UNIX_COMMAND "${EMULATOR}")
execute_process(COMMAND ${emulator} ${HOST} RESULT_VARIABLE status OUTPUT_VARIABLE out
                ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${HOST} failed (${status}):\n${out}${errors}")
endif()
message(STATUS "${out}")

if(DEFINED FIXTURE)
  file(STRINGS ${FIXTURE} lines REGEX "^expect (vendor|brandString|family|model|stepping|caps) ")
  foreach(line IN LISTS lines)
    string(REGEX MATCH "^expect ([A-Za-z]+) (.*)$" ignored "${line}")
    set(${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
  endforeach()
  string(CONCAT expected "vendor ${vendor}\nbrandString ${brandString}\n"
         "family ${family} model ${model} stepping ${stepping}\ncaps ${caps}\n")
  if(NOT out STREQUAL expected)
    message(FATAL_ERROR "${HOST} printed\n${out}\nnot, as ${FIXTURE} says,\n${expected}")
  endif()
endif()
