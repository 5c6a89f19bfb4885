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
# targets of one kind (the tests): targets of one group share one precompiled
# header, made by the first of them. The compiler refuses a precompiled header
# made with other definitions, so a group is <group> together with the
# target's own libraries, definitions and options; those are read once the
# folder's CMakeLists has been read to its end, when every one is set. A
# group of fewer than three targets gets none: making the header costs about
# as much as two of its targets save.
function(lumaveil_precompile_shared target group)
  if(NOT LUMAVEIL_PCH)
    return()
  endif()
  string(MAKE_C_IDENTIFIER "${group}" key)
  set_target_properties(${target} PROPERTIES LUMAVEIL_PCH_GROUP "${key}" LUMAVEIL_PCH_HEADERS "${ARGN}")
  get_directory_property(targets LUMAVEIL_PCH_TARGETS)
  if(NOT targets)
    cmake_language(DEFER CALL _lumaveil_precompile_groups)
  endif()
  set_property(DIRECTORY APPEND PROPERTY LUMAVEIL_PCH_TARGETS ${target})
endfunction()

function(_lumaveil_precompile_groups)
  get_directory_property(targets LUMAVEIL_PCH_TARGETS)
  set(keys)
  foreach(target IN LISTS targets)
    get_target_property(key ${target} LUMAVEIL_PCH_GROUP)
    foreach(property LINK_LIBRARIES COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FEATURES)
      get_target_property(value ${target} ${property})
      string(APPEND key ";${value}")
    endforeach()
    string(MD5 key "${key}")
    list(APPEND keys ${key})
    list(APPEND members_${key} ${target})
  endforeach()
  list(REMOVE_DUPLICATES keys)
  foreach(key IN LISTS keys)
    list(LENGTH members_${key} count)
    if(count LESS 3)
      continue()
    endif()
    list(POP_FRONT members_${key} first)
    get_target_property(headers ${first} LUMAVEIL_PCH_HEADERS)
    target_precompile_headers(${first} PRIVATE ${headers})
    foreach(target IN LISTS members_${key})
      target_precompile_headers(${target} REUSE_FROM ${first})
    endforeach()
  endforeach()
endfunction()

# Unity builds: the libraries of many sources compile a few sources per
# translation unit, so what every source includes is parsed and its inline
# code generated once per batch instead of once per source. A cold build is
# the faster for it; an edit recompiles its whole batch (turn it off with
# -DLUMAVEIL_UNITY=OFF while working on one library).
option(LUMAVEIL_UNITY "Compile the larger libraries a batch of sources at a time" ON)

# lumaveil_unity(<target> [batch size]).
function(lumaveil_unity target)
  if(LUMAVEIL_UNITY)
    set(size 8)
    if(ARGC GREATER 1)
      set(size ${ARGV1})
    endif()
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${size})
    # A type of an anonymous namespace in a coroutine's frame is fine in a
    # source file, but GCC takes a source included into a batch for a header.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()
