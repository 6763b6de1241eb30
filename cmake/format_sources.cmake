# Checks the format of every source (MODE=check: clang-format's findings,
# and failure when there are any), or reformats them (MODE=fix), from the
# top of the checkout:
#
#   cmake -D MODE=fix -P cmake/format_sources.cmake
#
# CLANG_FORMAT may name the program; it is looked for otherwise.
include(${CMAKE_CURRENT_LIST_DIR}/programs.cmake)
get_filename_component(top ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)
d88_find_program(CLANG_FORMAT clang-format clang-format)
file(GLOB sources LIST_DIRECTORIES false
  ${top}/d88/include/d88/*.h ${top}/d88/src/*.h ${top}/d88/src/*.cc
  ${top}/tool/*/*.h ${top}/tool/*/*.cc ${top}/tests/*.h ${top}/tests/*.cc
  ${top}/bench/*.cc ${top}/fuzz/*.cc ${top}/examples/*.cc)
if(MODE STREQUAL "check")
  set(arguments --dry-run -Werror)
elseif(MODE STREQUAL "fix")
  set(arguments -i)
else()
  message(FATAL_ERROR "MODE must be check or fix, not '${MODE}'")
endif()
execute_process(COMMAND ${CLANG_FORMAT} ${arguments} ${sources}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "clang-format: the sources above are not formatted; \
make format formats them")
endif()
