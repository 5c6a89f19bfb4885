# Precompiled headers. Most of the time of a translation unit here goes into
# parsing the same Qt, QCoro and Boost.JSON headers again; the larger targets
# parse them once. ccache caches such units only with the sloppiness that
# scripts/build.sh sets.
option(LUMAVEIL_PCH "Precompile the headers most sources include" ON)

# lumaveil_precompile(<target> <header>...): headers every source of the target
# gets, parsed once for the target.
function(lumaveil_precompile target)
  if(LUMAVEIL_PCH)
    target_precompile_headers(${target} PRIVATE ${ARGN})
  endif()
endfunction()

# lumaveil_precompile_shared(<target> <group> <header>...): for many small
# targets of one kind (the tests): the first target of a group precompiles the
# headers and the others reuse its result. The compiler refuses a precompiled
# header made with other definitions, so a group is <group> together with the
# target's own libraries, definitions and options; those are read once the
# folder's CMakeLists has been read to its end, when every one is set.
function(lumaveil_precompile_shared target group)
  if(NOT LUMAVEIL_PCH)
    return()
  endif()
  string(MAKE_C_IDENTIFIER "${group}" key)
  set(headers)
  foreach(header IN LISTS ARGN)
    string(APPEND headers " [[${header}]]")
  endforeach()
  cmake_language(EVAL CODE
    "cmake_language(DEFER CALL _lumaveil_precompile_in_group [[${target}]] [[${key}]] ${headers})")
endfunction()

function(_lumaveil_precompile_in_group target key)
  foreach(property LINK_LIBRARIES COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FEATURES)
    get_target_property(value ${target} ${property})
    string(APPEND key ";${value}")
  endforeach()
  string(MD5 key "${key}")
  get_property(first GLOBAL PROPERTY LUMAVEIL_PCH_${key})
  if(first)
    target_precompile_headers(${target} REUSE_FROM ${first})
  else()
    set_property(GLOBAL PROPERTY LUMAVEIL_PCH_${key} ${target})
    target_precompile_headers(${target} PRIVATE ${ARGN})
  endif()
endfunction()
