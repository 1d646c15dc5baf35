# The man pages, gzipped as Debian packages hold them, and the documents of
# share/doc/korvanel: the README the Help menu shows, its pictures, the
# copyright file and the changelog.
find_program(KORVANEL_GZIP gzip REQUIRED)
set(KORVANEL_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/korvanel)
set(docs_out ${PROJECT_BINARY_DIR}/docs)

# -n leaves the name and time out, so the same sources give the same bytes.
function(korvanel_gzip source output)
    add_custom_command(OUTPUT ${output}
        COMMAND ${KORVANEL_GZIP} -9n -c ${source} > ${output}
        DEPENDS ${source}
        COMMENT "Compressing ${output}")
endfunction()

set(gzipped)
foreach(page korvanel korvanel-cli)
    configure_file(${PROJECT_SOURCE_DIR}/docs/${page}.1.in ${docs_out}/${page}.1 @ONLY)
    korvanel_gzip(${docs_out}/${page}.1 ${docs_out}/${page}.1.gz)
    list(APPEND gzipped ${docs_out}/${page}.1.gz)
    install(FILES ${docs_out}/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
# The package's version is the program's own, so it is a native package,
# whose changelog is changelog.gz.
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${docs_out}/changelog @ONLY)
korvanel_gzip(${docs_out}/changelog ${docs_out}/changelog.gz)
list(APPEND gzipped ${docs_out}/changelog.gz)
add_custom_target(korvanel_docs ALL DEPENDS ${gzipped})

install(FILES ${docs_out}/changelog.gz ${PROJECT_SOURCE_DIR}/cmake/debian/copyright
              ${PROJECT_SOURCE_DIR}/README.md
        DESTINATION ${KORVANEL_DOCDIR})
file(GLOB screenshots CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/screenshot-*.png)
install(FILES ${screenshots} DESTINATION ${KORVANEL_DOCDIR}/docs)
