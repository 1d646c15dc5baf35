# Makes the Debian package into a scratch folder and checks what it holds and
# what it depends on. Run by CTest with -DCPACK=… -DCONFIG=… -DOUT=… -DVERSION=….
file(REMOVE_RECURSE "${OUT}")
execute_process(COMMAND "${CPACK}" -G DEB -B "${OUT}" --config "${CONFIG}"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cpack failed:\n${output}")
endif()
file(GLOB packages "${OUT}/korvanel_${VERSION}_*.deb")
list(LENGTH packages count)
if(NOT count EQUAL 1)
    message(FATAL_ERROR "expected one korvanel_${VERSION}_<arch>.deb in ${OUT}, found: ${packages}")
endif()

execute_process(COMMAND dpkg-deb -c "${packages}" RESULT_VARIABLE result
                OUTPUT_VARIABLE listing ERROR_VARIABLE listing)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "dpkg-deb -c failed:\n${listing}")
endif()
# Every file, and nothing else: no test program, library or header slips in.
set(expected
    ./usr/bin/korvanel
    ./usr/bin/korvanel-cli
    ./usr/share/applications/korvanel.desktop
    ./usr/share/icons/hicolor/scalable/apps/korvanel.svg
    ./usr/share/man/man1/korvanel-cli.1.gz
    ./usr/share/man/man1/korvanel.1.gz
    ./usr/share/doc/korvanel/README.md
    ./usr/share/doc/korvanel/changelog.gz
    ./usr/share/doc/korvanel/copyright)
# The README's pictures, as the source holds them.
file(GLOB screenshots RELATIVE "${SOURCE}/docs" "${SOURCE}/docs/screenshot-*.png")
list(TRANSFORM screenshots PREPEND ./usr/share/doc/korvanel/docs/)
list(APPEND expected ${screenshots})
list(SORT expected)
string(REGEX MATCHALL "\\./[^\n]*[^/\n]\n" files "${listing}")
list(TRANSFORM files STRIP)
list(SORT files)
if(NOT files STREQUAL expected)
    message(FATAL_ERROR "the package holds:\n${listing}\nexpected the files: ${expected}")
endif()
if(NOT listing MATCHES "-rwxr-xr-x root/root [^\n]* \\./usr/bin/korvanel\n")
    message(FATAL_ERROR "korvanel is not an executable owned by root:\n${listing}")
endif()

execute_process(COMMAND dpkg-deb -f "${packages}" Package Version Depends
                RESULT_VARIABLE result OUTPUT_VARIABLE fields ERROR_VARIABLE fields)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "dpkg-deb -f failed:\n${fields}")
endif()
foreach(field "Package: korvanel" "Version: ${VERSION}")
    string(FIND "${fields}" "${field}" at)
    if(at LESS 0)
        message(FATAL_ERROR "no \"${field}\" in:\n${fields}")
    endif()
endforeach()
foreach(library libqt6core6 libqt6gui6 libqt6widgets6 libqt6svg6 libqt6keychain1 libcurl4 libc6)
    if(NOT fields MATCHES "Depends: [^\n]*${library} \\(>= ")
        message(FATAL_ERROR "the package does not depend on ${library}:\n${fields}")
    endif()
endforeach()

# Debian's own checker, where it is installed: no error.
if(LINTIAN)
    execute_process(COMMAND "${LINTIAN}" --fail-on error --tag-display-limit 0 "${packages}"
                    RESULT_VARIABLE result OUTPUT_VARIABLE report ERROR_VARIABLE report)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "lintian finds errors in the package:\n${report}")
    endif()
    message(STATUS "lintian:\n${report}")
endif()
message(STATUS "${packages}:\n${fields}")
