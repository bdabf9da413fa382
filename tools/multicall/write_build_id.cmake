# cmake -DEXECUTABLE=... -DREADELF=... -DOUTPUT=... -P write_build_id.cmake
# Writes the source that gives kBundledToolsBuildId the build ID readelf shows for EXECUTABLE;
# an empty one when it shows none.
set(build_id "")
if(READELF)
  execute_process(COMMAND ${READELF} -n ${EXECUTABLE} OUTPUT_VARIABLE notes ERROR_QUIET
                  RESULT_VARIABLE failed)
  if(NOT failed AND notes MATCHES "Build ID: ([0-9a-f]+)")
    set(build_id ${CMAKE_MATCH_1})
  endif()
endif()
set(text "// Written by the build from the tools' executable; not to be edited.\n#include \"bundled_tools.h\"\n\nnamespace dkl::tools {\n\nconst char* const kBundledToolsBuildId = \"${build_id}\";\n\n}  // namespace dkl::tools\n")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUTPUT} "${text}")
endif()
