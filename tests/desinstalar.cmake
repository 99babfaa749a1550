# Installs the build folder CARPETA into a scratch prefix PRUEBA beside a file
# of another program's, undoes it with the uninstall script, and expects that
# file alone to be left.
file(REMOVE_RECURSE ${PRUEBA})
file(WRITE ${PRUEBA}/bin/otro "")
execute_process(COMMAND ${CMAKE_COMMAND} --install ${CARPETA} --prefix ${PRUEBA} OUTPUT_QUIET
                COMMAND_ERROR_IS_FATAL ANY)
file(GLOB_RECURSE instalados RELATIVE ${PRUEBA} ${PRUEBA}/*)
list(LENGTH instalados cuantos)
if(cuantos LESS 10 OR NOT EXISTS ${PRUEBA}/bin/terminal-serie)
  message(FATAL_ERROR "the install put only these in ${PRUEBA}: ${instalados}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -DCARPETA=${CARPETA} -DPREFIJO=${PRUEBA} -DDOCUMENTOS=${DOCUMENTOS}
                        -P ${DESINSTALAR}
                COMMAND_ERROR_IS_FATAL ANY)
file(GLOB_RECURSE restos RELATIVE ${PRUEBA} ${PRUEBA}/*)
if(NOT restos STREQUAL "bin/otro" OR IS_DIRECTORY ${PRUEBA}/${DOCUMENTOS})
  message(FATAL_ERROR "left behind: ${restos}, ${DOCUMENTOS}")
endif()
