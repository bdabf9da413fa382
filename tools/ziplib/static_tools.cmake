include_guard(GLOBAL)
# The cleaner starts the interpreter and a tool three times for every archive; a static binary
# starts in a fraction of the time the dynamic loader takes. Sanitizer builds cannot be static.
include(CheckCXXSourceCompiles)
if(NOT DEKLUTR_SANITIZE)
  set(CMAKE_REQUIRED_LINK_OPTIONS -static)
  check_cxx_source_compiles("#include <string>\nint main() { return std::string().size(); }"
    DKL_CAN_LINK_STATIC)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
endif()

function(dkl_link_tool_static target)
  if(DKL_CAN_LINK_STATIC)
    target_link_options(${target} PRIVATE -static)
  endif()
endfunction()
