# cmake -DCARPETA=<build folder> -DPREFIJO=<prefix> -DDOCUMENTOS=<docdir> -P Desinstalar.cmake
# Removes from PREFIJO what the install rules of CARPETA put there. The list
# is made anew, by installing into a scratch folder: the build folder's
# install_manifest.txt is rewritten by every install, the package's too,
# and may by then name the package's files under /usr instead.
cmake_path(SET PREFIJO NORMALIZE "${PREFIJO}/")
if(PREFIJO STREQUAL "/usr/" OR PREFIJO STREQUAL "/")
  message(FATAL_ERROR "${PREFIJO} is the Debian package's: apt remove terminal-serie")
endif()
set(ensayo ${CARPETA}/desinstalar)
file(REMOVE_RECURSE ${ensayo})
execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${ensayo}
                        ${CMAKE_COMMAND} --install ${CARPETA} --prefix ${PREFIJO}
                OUTPUT_QUIET ERROR_VARIABLE error RESULT_VARIABLE estado)
if(NOT estado EQUAL 0)
  message(FATAL_ERROR "Cannot list what an install puts in ${PREFIJO}; build first "
                      "(cmake --build ${CARPETA}):\n${error}")
endif()
file(GLOB_RECURSE instalados LIST_DIRECTORIES false RELATIVE ${ensayo} ${ensayo}/*)
file(REMOVE_RECURSE ${ensayo})
foreach(archivo ${instalados})
  if(EXISTS /${archivo} OR IS_SYMLINK /${archivo})
    message(STATUS "Removing /${archivo}")
    file(REMOVE /${archivo})
  endif()
endforeach()
# The one folder that is ours alone, when nothing else was put in it.
file(GLOB resto ${PREFIJO}${DOCUMENTOS}/*)
if(NOT resto AND IS_DIRECTORY ${PREFIJO}${DOCUMENTOS})
  file(REMOVE_RECURSE ${PREFIJO}${DOCUMENTOS})
endif()
