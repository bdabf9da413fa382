include_guard(GLOBAL)
# The cleaner runs three commands for every archive. The tools' executable, static, starts
# without the dynamic loader; the program, static too, forks its copies that run the tools with
# fewer mappings to copy and fewer pages to fault in (about a third of the faults, measured).
# Sanitizer builds cannot be static.
include(CheckCXXSourceCompiles)
if(NOT DEKLUTR_SANITIZE)
  set(CMAKE_REQUIRED_LINK_OPTIONS -static)
  check_cxx_source_compiles("#include <string>\nint main() { return std::string().size(); }"
    DKL_CAN_LINK_STATIC)
  # The program needs the terminal library as an archive too (libncurses-dev has it).
  set(CMAKE_REQUIRED_INCLUDES ${CURSES_INCLUDE_DIRS})
  set(CMAKE_REQUIRED_LIBRARIES ncursesw tinfo)
  check_cxx_source_compiles("#include <curses.h>\nint main() { return initscr() == nullptr; }"
    DKL_CAN_LINK_PROGRAM_STATIC)
  unset(CMAKE_REQUIRED_LIBRARIES)
  unset(CMAKE_REQUIRED_INCLUDES)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
endif()

function(dkl_link_tool_static target)
  if(DKL_CAN_LINK_STATIC)
    target_link_options(${target} PRIVATE -static)
  endif()
endfunction()
