# Makes a delay-load import library from the toolchain's ordinary import
# library of one system DLL: every function it exports, so any call the code
# adds later is delayed too. Run as a script:
#   cmake -DNM=... -DDLLTOOL=... -DIMPORT_LIB=... -DOUTPUT=... -P delay_import.cmake
execute_process(COMMAND ${DLLTOOL} --identify ${IMPORT_LIB}
                OUTPUT_VARIABLE dll OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
if(failed OR dll STREQUAL "")
  message(FATAL_ERROR "cannot tell which DLL ${IMPORT_LIB} imports from")
endif()
execute_process(COMMAND ${NM} ${IMPORT_LIB} OUTPUT_VARIABLE symbols ERROR_QUIET RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cannot list ${IMPORT_LIB}")
endif()
string(REGEX MATCHALL "[0-9a-fA-F]+ T [A-Za-z_][A-Za-z0-9_@]*" functions "${symbols}")
set(def "LIBRARY ${dll}\nEXPORTS\n")
foreach(line ${functions})
  string(REGEX REPLACE "^[0-9a-fA-F]+ T " "" name "${line}")
  string(APPEND def "${name}\n")
endforeach()
set(def_file ${OUTPUT}.def)
file(WRITE ${def_file} "${def}")
execute_process(COMMAND ${DLLTOOL} -d ${def_file} -y ${OUTPUT} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "dlltool could not make ${OUTPUT}")
endif()
