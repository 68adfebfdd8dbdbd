# Reads programs/list. Sets ULTRA_PROGRAMS (every program, in the list's order), ULTRA_PLAYERS
# (those that store files with a loader) and, for each program NAME, ULTRA_NAME_LOADER and
# ULTRA_NAME_EXT (empty for none). Also the lists of names as the launcher's texts write them:
# ULTRA_PROGRAMS_BAR ("a|b|c") and ULTRA_PROGRAMS_OR ("a, b or c"). Target program_names: the
# header program_names.h, which holds the names for the code (programs::kProgramNames).
set(ULTRA_PROGRAM_LIST ${CMAKE_CURRENT_LIST_DIR}/list)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ULTRA_PROGRAM_LIST})
file(STRINGS ${ULTRA_PROGRAM_LIST} ultra_program_lines REGEX "^[^#]")
set(ULTRA_PROGRAMS)
set(ULTRA_PLAYERS)
foreach(line IN LISTS ultra_program_lines)
  string(REGEX MATCHALL "[^ \t]+" fields "${line}")
  list(LENGTH fields count)
  if(count EQUAL 0)
    continue()
  endif()
  if(NOT count EQUAL 3)
    message(FATAL_ERROR "${ULTRA_PROGRAM_LIST}: not NAME LOADER EXTENSION: ${line}")
  endif()
  list(GET fields 0 name)
  list(GET fields 1 loader)
  list(GET fields 2 ext)
  if(NOT name MATCHES "^[a-z][a-z0-9_]*$")
    message(FATAL_ERROR "${ULTRA_PROGRAM_LIST}: not a program name: ${name}")
  endif()
  list(APPEND ULTRA_PROGRAMS ${name})
  set(ULTRA_${name}_LOADER)
  set(ULTRA_${name}_EXT)
  if(NOT loader STREQUAL "-")
    set(ULTRA_${name}_LOADER ${loader})
    set(ULTRA_${name}_EXT ${ext})
    list(APPEND ULTRA_PLAYERS ${name})
  endif()
endforeach()

# ultra_join_words(OUT "a;b;c" ", " " or "): "a, b or c"; the words between SEPARATOR and, before
# the last word, LAST_SEPARATOR.
function(ultra_join_words out words separator last_separator)
  list(POP_BACK words last)
  list(JOIN words "${separator}" joined)
  if(words)
    string(APPEND joined "${last_separator}")
  endif()
  set(${out} "${joined}${last}" PARENT_SCOPE)
endfunction()

list(JOIN ULTRA_PROGRAMS "|" ULTRA_PROGRAMS_BAR)
ultra_join_words(ULTRA_PROGRAMS_OR "${ULTRA_PROGRAMS}" ", " " or ")

# The names for the code (the launcher's programs, the card tool's help).
list(TRANSFORM ULTRA_PROGRAMS PREPEND "\"" OUTPUT_VARIABLE ULTRA_PROGRAMS_QUOTED)
list(TRANSFORM ULTRA_PROGRAMS_QUOTED APPEND "\"")
list(JOIN ULTRA_PROGRAMS_QUOTED ", " ULTRA_PROGRAMS_QUOTED)
configure_file(${CMAKE_CURRENT_LIST_DIR}/program_names.h.in
               ${CMAKE_BINARY_DIR}/generated/program_names/program_names.h @ONLY)
add_library(program_names INTERFACE)
target_include_directories(program_names INTERFACE ${CMAKE_BINARY_DIR}/generated/program_names)
