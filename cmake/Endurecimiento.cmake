# The distribution's hardening flags (fortify, stack protector, relro,
# bindnow...), as dpkg-buildflags gives them to Debian's own packages: the
# flags it adds when every hardening feature is asked for and not when none
# is. Optimisation and debug information stay the build type's. Nothing on a
# system without dpkg-buildflags.
find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT DPKG_BUILDFLAGS)
  return()
endif()

# banderasDeDpkg(VARIABLE CXXFLAGS HARDENING +all RESULT lista)
function(banderasDeDpkg)
  cmake_parse_arguments(B "" "VARIABLE;HARDENING;RESULT" "" ${ARGN})
  execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=${B_HARDENING}
                          ${DPKG_BUILDFLAGS} --get ${B_VARIABLE}
                  OUTPUT_VARIABLE banderas OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(banderas UNIX_COMMAND "${banderas}")
  set(${B_RESULT} ${banderas} PARENT_SCOPE)
endfunction()

# endurecimiento(VARIABLE CXXFLAGS RESULT lista): what hardening adds to VARIABLE.
function(endurecimiento)
  cmake_parse_arguments(E "" "VARIABLE;RESULT" "" ${ARGN})
  banderasDeDpkg(VARIABLE ${E_VARIABLE} HARDENING +all RESULT con)
  banderasDeDpkg(VARIABLE ${E_VARIABLE} HARDENING -all RESULT sin)
  if(sin)
    list(REMOVE_ITEM con ${sin})
  endif()
  set(${E_RESULT} ${con} PARENT_SCOPE)
endfunction()

endurecimiento(VARIABLE CPPFLAGS RESULT preprocesador)
endurecimiento(VARIABLE CXXFLAGS RESULT compilador)
endurecimiento(VARIABLE LDFLAGS RESULT enlazador)
message(STATUS "Hardening flags from dpkg-buildflags: ${preprocesador} ${compilador} ${enlazador}")
add_compile_options(${preprocesador} ${compilador})
add_link_options(${enlazador})
