# Fails when a part of the checkout includes what it must not: the programs
# and the examples are plain users of the library (never d88/src/), and the
# programs share only tool/common, which includes neither.
#
#   cmake -P cmake/check_includes.cmake
get_filename_component(top ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)
# FROM:BANNED, BANNED the start of a path included as "BANNED...".
set(rules tool:d88/src/ examples:d88/src/ tool/d88cut:tool/d88info/
  tool/d88info:tool/d88cut/ tool/common:tool/d88)
set(broken "")
foreach(rule IN LISTS rules)
  string(REPLACE ":" ";" parts ${rule})
  list(GET parts 0 from)
  list(GET parts 1 banned)
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${top}
    ${top}/${from}/*)
  foreach(file IN LISTS files)
    file(STRINGS ${top}/${file} lines REGEX "#include \"${banned}")
    foreach(line IN LISTS lines)
      message(NOTICE "${file}: ${line}")
      list(APPEND broken "${from} must not include ${banned}")
    endforeach()
  endforeach()
endforeach()
if(broken)
  list(REMOVE_DUPLICATES broken)
  list(JOIN broken "; " broken)
  message(FATAL_ERROR "lint: ${broken}")
endif()
