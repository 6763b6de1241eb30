# d88_find_program(VARIABLE NAME PACKAGE [OPTIONAL] [HINTS DIR...])
#
# Sets VARIABLE to the path of the program NAME, searched as find_program
# does (a cache entry VARIABLE may name another program, by path or name).
# When there is none, the configure stops with one line that names the
# program and the Debian package that brings it; with OPTIONAL it goes on,
# VARIABLE false and that line in VARIABLE_MISSING, so that only the target
# or test that needs the program fails, saying so. Used by CMakeLists.txt,
# the toolchain files and the scripts run by cmake -P.
function(d88_find_program variable name package)
  cmake_parse_arguments(PARSE_ARGV 3 arg "OPTIONAL" "" "HINTS")
  find_program(${variable} NAMES ${name} HINTS ${arg_HINTS})
  set(program "${${variable}}")
  if(program AND NOT IS_ABSOLUTE "${program}")
    # A name given by the user is looked for like the default one.
    set(name "${program}")
    unset(program)
    find_program(program NAMES "${name}" HINTS ${arg_HINTS} NO_CACHE)
  elseif(program AND NOT EXISTS "${program}")
    get_filename_component(name "${program}" NAME)
    set(program "")
  endif()
  set(missing "")
  if(NOT program)
    set(missing "${name} not found; it comes with the Debian package ${package}")
    if(NOT arg_OPTIONAL)
      # The leading space keeps CMake from wrapping the line.
      message(FATAL_ERROR " ${missing}")
    endif()
    set(program "")
  endif()
  set(${variable} "${program}" PARENT_SCOPE)
  set(${variable}_MISSING "${missing}" PARENT_SCOPE)
endfunction()
