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
# headers and the others reuse its result. A group must only hold targets that
# are compiled with the same flags and definitions, or the compiler ignores
# the precompiled header and parses the headers as usual.
function(lumaveil_precompile_shared target group)
  if(NOT LUMAVEIL_PCH)
    return()
  endif()
  string(MAKE_C_IDENTIFIER "${group}" key)
  get_property(first GLOBAL PROPERTY LUMAVEIL_PCH_${key})
  if(first)
    target_precompile_headers(${target} REUSE_FROM ${first})
  else()
    set_property(GLOBAL PROPERTY LUMAVEIL_PCH_${key} ${target})
    target_precompile_headers(${target} PRIVATE ${ARGN})
  endif()
endfunction()
