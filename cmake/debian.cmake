# What a Debian package needs beside the program: the manual pages compressed, the Debian
# changelog and the copyright file in the documentation folder, and lintian's overrides with
# their reasons. cmake --install puts the same files in the same places under its prefix.
find_program(DKL_GZIP gzip REQUIRED)

set(DKL_DEBIAN_DIR ${PROJECT_SOURCE_DIR}/cmake/debian)
set(DKL_COMPRESSED_DIR ${PROJECT_BINARY_DIR}/compressed)
set(DKL_COMPRESSED "")
# gzip -n: no name or time stamp inside, so the package builds the same every time.
foreach(pair "doc/deklutr.1|deklutr.1.gz" "doc/deklutr-tools.1|deklutr-tools.1.gz"
             "cmake/debian/changelog|changelog.Debian.gz")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 source)
  list(GET pair 1 compressed)
  add_custom_command(OUTPUT ${DKL_COMPRESSED_DIR}/${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${DKL_COMPRESSED_DIR}
    COMMAND ${DKL_GZIP} -9nc ${PROJECT_SOURCE_DIR}/${source} > ${DKL_COMPRESSED_DIR}/${compressed}
    DEPENDS ${PROJECT_SOURCE_DIR}/${source} VERBATIM)
  list(APPEND DKL_COMPRESSED ${DKL_COMPRESSED_DIR}/${compressed})
endforeach()
add_custom_target(dkl_compressed_docs ALL DEPENDS ${DKL_COMPRESSED})

install(FILES ${DKL_COMPRESSED_DIR}/deklutr.1.gz ${DKL_COMPRESSED_DIR}/deklutr-tools.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${DKL_COMPRESSED_DIR}/changelog.Debian.gz ${DKL_DEBIAN_DIR}/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${DKL_DEBIAN_DIR}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME deklutr)
