# A Debian package of what `cmake --install` installs: in the build folder,
# `cpack -G DEB` makes korvanel_<version>_<arch>.deb. Its dependencies come
# from the libraries the programs link (dpkg-shlibdeps, from dpkg-dev).
set(CPACK_PACKAGE_NAME korvanel)
set(CPACK_PACKAGE_VENDOR Korvanel)
set(CPACK_PACKAGE_CONTACT "Korvanel maintainers <korvanel@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "meta-search tool that saves and scores the pages search engines find")
# The long description; CPack indents it under the summary.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Korvanel asks several web search engines at once, reads the result links out
of their pages, downloads the pages that pass size limits into numbered run
folders, and lists them by how often they hold the wanted words. A run can
be reopened and its saved pages scored again with other words, without new
requests. The package holds the desktop program and korvanel-cli, the same
search for scripts.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
# Only what the project installs, not a copy of the source.
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
